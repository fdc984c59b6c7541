#pragma once
// Rows of the camera image's 24-bit pixels turned into the screen's 32-bit
// ones, the one conversion every painted picture goes through. Thread-safe.
#include <cstdint>

// Writes Count opaque 32-bit pixels 0xFFRRGGBB (QImage::Format_RGB32 and the
// other 32-bit formats of Qt's raster windows) at Dest from Count 3-byte pixels
// (blue, green, red) at Source. Reads one byte beyond the last pixel, as every
// row of a camera image allows (its padding, the next row or the store's slack).
void ExpandBgrRow(const uint8_t* Source, uint32_t* Dest, int Count);
