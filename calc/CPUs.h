#pragma once
// The processor table: models with their performance indexes, sorted by
// ascending index. The order is part of the data: the estimate lists the
// first entries that qualify. Immutable; thread-safe.
#include "Calculator.h"

#include <array>

inline constexpr int kCPUCount = 955;

// The whole table, ascending by index, from 108 to 22745.
const std::array<TCPUEntry, kCPUCount>& CPUTable();
