/*
 * Turns byte counts into short texts by picking a unit from thresholds and scaling to it, and host
 * names into IPv4 addresses by trying the dotted form before the resolver.
 */
#include "Utils.h"

#include "NumberFormat.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// The unit words of sizes; only the kilobyte word has a small second letter.
constexpr char kBytesWord[] = "\xc1\xe0\xe9\xf2";            // Байт
constexpr char kKiloBytesWord[] = "\xca\xe1\xe0\xe9\xf2";    // Кбайт
constexpr char kMegaBytesWord[] = "\xcc\xc1\xe0\xe9\xf2";    // МБайт
constexpr char kGigaBytesWord[] = "\xc3\xc1\xe0\xe9\xf2";    // ГБайт
constexpr char kTeraBytesWord[] = "\xd2\xc1\xe0\xe9\xf2";    // ТБайт

std::string Scaled(std::int64_t Bytes, int Shift, const char* Word) {
  const double value = double(Bytes) / double(std::int64_t(1) << Shift);
  return FloatToStrGeneral(RoundHalfEvenTo(value, 2)) + " " + Word;
}

}  // namespace

// The tests run from the largest unit down, so the first match wins: 614400 bytes pass 524288 (512
// << 10) and give 614400 / 1048576 = 0.586, rounded to 0.59 with the megabyte word. Negative
// counts end in the plain-bytes branch.
std::string FormatSize(std::int64_t Bytes) {
  constexpr std::int64_t kHalfKilo = 512;
  if (Bytes > (kHalfKilo << 30)) return Scaled(Bytes, 40, kTeraBytesWord);
  if (Bytes > (kHalfKilo << 20)) return Scaled(Bytes, 30, kGigaBytesWord);
  if (Bytes > (kHalfKilo << 10)) return Scaled(Bytes, 20, kMegaBytesWord);
  if (Bytes <= kHalfKilo) return std::to_string(Bytes) + " " + kBytesWord;
  return Scaled(Bytes, 10, kKiloBytesWord);
}

std::uint32_t ResolveHost(std::string_view Name) {
  if (Name.empty()) return kNoAddress;
  // inet_pton and getaddrinfo need a NUL-terminated string, which a string_view does not promise.
  const std::string name(Name);
  in_addr dotted{};
  if (inet_pton(AF_INET, name.c_str(), &dotted) == 1) return dotted.s_addr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps the resolver from listing an address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) return kNoAddress;
  std::uint32_t result = kNoAddress;
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
      result = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
      break;
    }
  }
  freeaddrinfo(list);
  return result;
}
