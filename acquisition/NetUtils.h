#pragma once
// Splitting a camera command address into its parts. Stateless and thread-safe.
#include <string>
#include <string_view>

// The parts of an address "scheme://user:password@host:port/path?query". No
// part is percent-decoded.
struct TSplitUrl {
  std::string Scheme = "http";
  std::string User;
  std::string Password;
  std::string Host = "localhost";  // without the brackets of an IPv6 literal
  std::string Port = "80";         // "443" for https and "21" for ftp unless given
  std::string FullPath = "/";      // "/" and everything after the host part
  std::string Path = "/";          // the full path before its first "?"
  std::string Query;               // the text after that "?"
};

// Splits Address. The user information ends at the first "@" before the first
// "/" (so a password holding "@" ends there), and is split at its first ":".
// A host part "[...]" is an IPv6 literal; otherwise the host part is split at
// its first ":". An empty host is "localhost". Never fails.
TSplitUrl SplitUrl(std::string_view Address);
