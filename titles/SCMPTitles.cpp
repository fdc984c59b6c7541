/*
 * Builds the titles event for a lower-cased name, or nullptr so that the base client falls back to
 * a plain event; Parse() then fills it, inherited fields first.
 */
#include "SCMPTitles.h"

void TSCMPTitlesBaseEvent::Parse(std::string_view Text) {
  TServerEvent::Parse(Text);
  FTitlesChannelID = IntValue("TitlesChannelID");
}

void TSCMPTitlesEvent::Parse(std::string_view Text) {
  TSCMPTitlesBaseEvent::Parse(Text);
  FTitlesText = Value("TitlesText");
}

std::unique_ptr<TServerEvent> TSCMPTitlesClient::CreateEvent(const std::string& Name) {
  if (Name == "titles") return std::make_unique<TSCMPTitlesEvent>();
  if (Name == "titlesclear") return std::make_unique<TSCMPTitlesClearEvent>();
  return nullptr;
}
