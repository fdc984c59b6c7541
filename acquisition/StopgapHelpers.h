#pragma once
// STOPGAP: local copies of two shared helpers until the foundation's versions
// land; remove this file and include StringUtils.h and Utils.h then.
#include <arpa/inet.h>
#include <netdb.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

inline std::string Base64Encode(std::string_view Text) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < Text.size(); i += 3) {
    const uint32_t v = (uint8_t(Text[i]) << 16) | (uint8_t(Text[i + 1]) << 8) | uint8_t(Text[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < Text.size()) {
    uint32_t v = uint8_t(Text[i]) << 16;
    if (i + 1 < Text.size()) v |= uint8_t(Text[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < Text.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

inline std::uint32_t ResolveHost(std::string_view Name) {
  if (Name.empty()) return 0xFFFFFFFFu;
  const std::string name(Name);
  in_addr address{};
  if (inet_pton(AF_INET, name.c_str(), &address) == 1) return address.s_addr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return 0xFFFFFFFFu;
  const uint32_t result = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return result;
}
