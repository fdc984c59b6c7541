#pragma once
// Explicit byte orders for the binary layouts we read and write (BMP headers,
// the archive's index records and metadata). Readers and writers go through
// these, never through a wider integer laid onto the bytes, so the host's own
// byte order and alignment never matter. Each call touches exactly the bytes
// its width names; the caller has checked they are there.
#include <cstddef>
#include <cstdint>

template <typename T>
inline void EncodeLittleEndian(unsigned char* Out, T Value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) Out[i] = static_cast<unsigned char>(Value >> (8 * i));
}
template <typename T>
inline T DecodeLittleEndian(const unsigned char* In) {
  T value = 0;
  for (std::size_t i = sizeof(T); i-- > 0;) value = static_cast<T>((value << 8) | In[i]);
  return value;
}

inline void EncodeLittleEndian16(unsigned char* Out, std::uint16_t Value) { EncodeLittleEndian(Out, Value); }
inline void EncodeLittleEndian32(unsigned char* Out, std::uint32_t Value) { EncodeLittleEndian(Out, Value); }
inline void EncodeLittleEndian64(unsigned char* Out, std::uint64_t Value) { EncodeLittleEndian(Out, Value); }
inline std::uint16_t DecodeLittleEndian16(const unsigned char* In) { return DecodeLittleEndian<std::uint16_t>(In); }
inline std::uint32_t DecodeLittleEndian32(const unsigned char* In) { return DecodeLittleEndian<std::uint32_t>(In); }
inline std::uint64_t DecodeLittleEndian64(const unsigned char* In) { return DecodeLittleEndian<std::uint64_t>(In); }

inline void EncodeBigEndian16(unsigned char* Out, std::uint16_t Value) {
  Out[0] = static_cast<unsigned char>(Value >> 8);
  Out[1] = static_cast<unsigned char>(Value);
}
inline std::uint16_t DecodeBigEndian16(const unsigned char* In) {
  return static_cast<std::uint16_t>((In[0] << 8) | In[1]);
}
