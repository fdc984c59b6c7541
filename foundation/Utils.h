#pragma once
// Small shared helpers: sizes in words, Boolean <-> integer, host resolution.
// Stateless and thread-safe.
#include <cstdint>
#include <string>
#include <string_view>

// A byte count in words (Windows-1251): up to 512 bytes as "N Байт", then
// kilo-, mega-, giga- and terabytes once the count passes 512 of the smaller
// unit ("0,5 Кбайт" for 513 bytes), the number rounded to 2 decimals with
// halves to even and written in the shortest form with the current locale's
// decimal separator.
std::string FormatSize(std::int64_t Bytes);

// 1 for true, 0 for false; true only for 1.
inline int BoolToInt(bool Value) { return Value ? 1 : 0; }
inline bool IntToBool(int Value) { return Value == 1; }

// The "no address" value of ResolveHost: all bits set.
inline constexpr std::uint32_t kNoAddress = 0xFFFFFFFFu;

// An IPv4 address in network byte order (as sockaddr_in.sin_addr.s_addr
// wants it): the dotted address when Name is one, else the first IPv4 address
// of a host-name look-up (which may block for the resolver's time-out);
// kNoAddress when both fail or Name is empty.
std::uint32_t ResolveHost(std::string_view Name);
