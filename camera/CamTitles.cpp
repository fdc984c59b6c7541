// The camera's titles feed: its titles client, the lines it keeps for its
// channel, and the title text of the open scene.
#include "IPCamCore.h"

#include "CamText.h"
#include "SCMPTitles.h"
#include "Scene.h"

#include <typeinfo>

using camtext::Ansi;

namespace {

// Lines of Text split at CR LF, CR or LF; a break at the very end adds no line.
std::vector<std::string> SplitLines(std::string_view Text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < Text.size()) {
    const std::size_t end = Text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(Text.substr(start));
      break;
    }
    lines.emplace_back(Text.substr(start, end - start));
    start = end + (Text[end] == '\r' && end + 1 < Text.size() && Text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

}  // namespace

std::string TIPCamCore::Titles() const {
  std::string text;
  for (const std::string& line : FTitleLines) text += line + "\r\n";
  return text;
}

void TIPCamCore::SetTitles(std::string_view Text) {
  FTitleLines = SplitLines(Text);
  if (FScene) FScene->SetTitlesText(std::string(Text));
}

void TIPCamCore::SetRecordTitles(bool Value) {
  FRecordTitles = Value;
  if (FScene) FScene->SetRecordTitles(Value);
}

void TIPCamCore::SetShowTitles(bool Value) {
  if (Value == FShowTitles) return;
  FShowTitles = Value;
  if (Value)
    StartTitlesClient();
  else
    StopTitlesClient();
}

void TIPCamCore::StartTitlesClient() {
  auto client = std::make_unique<TSCMPTitlesClient>(FTitlesServerPass);
  client->OnError = [this](TSCMPBaseClient&, int) {
    ShowTitlesStatus("Нет связи\r\n с сервером титрования");
  };
  client->OnDisconnect = [this](TSCMPBaseClient&) {
    ShowTitlesStatus("Связь с сервером \r\nтитрования потеряна");
  };
  client->OnAuthAccepted = [this](TSCMPBaseClient&) {
    ShowTitlesStatus("Связь с сервером\r\nтитрования установлена");
  };
  client->OnEvent = [this](TSCMPBaseClient&, TServerEvent& Event) { HandleTitlesEvent(Event); };
  client->SetServerIP(FTitlesServerIP);
  client->SetServerPort(FTitlesServerPort);  // outside 1..65535: the client's default stays
  client->SetUserName(FTitlesServerLogin);
  client->SetPassword(FTitlesServerPass);
  client->SetSecretMode(FTitlesServerSafePass ? 1 : 0);
  FTitlesClient = std::move(client);
  FTitlesClient->Connect();
}

void TIPCamCore::StopTitlesClient() {
  if (!FTitlesClient) return;
  // Disconnect raises OnDisconnect while the client is still reachable.
  FTitlesClient->Disconnect();
  FTitlesClient.reset();
}

void TIPCamCore::ShowTitlesStatus(const char* Utf8Text) { FTitleLines = SplitLines(Ansi(Utf8Text)); }

void TIPCamCore::HandleTitlesEvent(TServerEvent& Event) {
  if (typeid(Event) == typeid(TSCMPTitlesEvent)) {
    const auto& titles = static_cast<const TSCMPTitlesEvent&>(Event);
    if (titles.TitlesChannelID() != FTitlesChannelID) return;
    FTitleLines.push_back(titles.TitlesText());
    // The newest lines that fit both limits stay (the newest always does).
    std::size_t kept = 0, bytes = 0;
    for (auto line = FTitleLines.rbegin(); line != FTitleLines.rend() && kept < kMaxTitleLines; ++line, ++kept) {
      bytes += line->size() + 2;
      if (bytes > kMaxTitleBytes && kept > 0) break;
    }
    FTitleLines.erase(FTitleLines.begin(), FTitleLines.end() - kept);
    if (FScene) FScene->SetTitlesText(Titles());
  } else if (typeid(Event) == typeid(TSCMPTitlesClearEvent)) {
    if (static_cast<const TSCMPTitlesClearEvent&>(Event).TitlesChannelID() != FTitlesChannelID) return;
    FTitleLines.clear();
    if (FScene) FScene->SetTitlesText(std::string());
  }
}
