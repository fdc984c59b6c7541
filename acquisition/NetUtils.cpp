#include "NetUtils.h"

#include <strings.h>

namespace {

bool SameText(std::string_view A, std::string_view B) {
  return A.size() == B.size() && ::strncasecmp(A.data(), B.data(), A.size()) == 0;
}

}  // namespace

TSplitUrl SplitUrl(std::string_view Address) {
  TSplitUrl url;
  std::string_view rest = Address;
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    url.Scheme = std::string(rest.substr(0, scheme));
    rest = rest.substr(scheme + 3);
  }
  if (SameText(url.Scheme, "https"))
    url.Port = "443";
  else if (SameText(url.Scheme, "ftp"))
    url.Port = "21";

  // User information: an "@" before the first "/", or anywhere when there is none.
  const auto at = rest.find('@');
  if (at != std::string_view::npos && at < rest.find('/')) {
    const std::string_view userInfo = rest.substr(0, at);
    rest = rest.substr(at + 1);
    if (const auto colon = userInfo.find(':'); colon != std::string_view::npos) {
      url.User = std::string(userInfo.substr(0, colon));
      url.Password = std::string(userInfo.substr(colon + 1));
    } else {
      url.User = std::string(userInfo);
    }
  }

  const auto slash = rest.find('/');
  const std::string_view hostPart = rest.substr(0, slash);
  const std::string_view pathText =
      slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);

  std::string_view host = hostPart;
  if (!hostPart.empty() && hostPart[0] == '[') {
    const auto close = hostPart.find(']');
    host = hostPart.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    if (close != std::string_view::npos && close + 1 < hostPart.size() && hostPart[close + 1] == ':')
      url.Port = std::string(hostPart.substr(close + 2));
  } else if (const auto colon = hostPart.find(':'); colon != std::string_view::npos) {
    host = hostPart.substr(0, colon);
    url.Port = std::string(hostPart.substr(colon + 1));
  }
  if (!host.empty()) url.Host = std::string(host);

  url.FullPath = "/" + std::string(pathText);
  const auto question = pathText.find('?');
  url.Path = "/" + std::string(pathText.substr(0, question));
  if (question != std::string_view::npos) url.Query = std::string(pathText.substr(question + 1));
  return url;
}
