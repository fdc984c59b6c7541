// The message protocol's messages: the input cut at the message terminator
// as the client cuts its input, each message read by every response and event
// class.
#include "FuzzSupport.h"
#include "SCMP.h"
#include "SCMPTitles.h"

namespace {

template <class T>
void ParseAs(std::string_view Message) {
  T replica;
  replica.Parse(Message);
  const TAttributes& attributes = replica.Attributes();
  for (int i = 0; i < attributes.Count(); ++i) (void)attributes.IntValue(attributes.Get(i)->Key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string_view input = kxfuzz::AsText(Data, Size);
  constexpr std::string_view kTerminator = "\r\n\r\n";
  while (!input.empty()) {
    const size_t end = input.find(kTerminator);
    const std::string_view message = input.substr(0, end);
    ParseAs<TServerResponse>(message);
    ParseAs<THelloResponse>(message);
    ParseAs<TEventMaskResponse>(message);
    ParseAs<TServerEvent>(message);
    ParseAs<TMessageEvent>(message);
    ParseAs<TAuthEvent>(message);
    ParseAs<TLoginEvent>(message);
    ParseAs<TSCMPTitlesEvent>(message);
    ParseAs<TSCMPTitlesClearEvent>(message);
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + kTerminator.size());
  }
  return 0;
}
