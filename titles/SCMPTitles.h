#pragma once
// The titles client: the message-protocol client that also knows the two
// titles events, a titles line for a numbered channel and the clearing of a
// channel's lines. Same threading as TSCMPBaseClient.
#include "SCMP.h"

// An event addressed to a titles channel ("TitlesChannelID", read as a decimal
// number; 0 when absent or no number).
class TSCMPTitlesBaseEvent : public TServerEvent {
 public:
  void Parse(std::string_view Text) override;
  int TitlesChannelID() const { return FTitlesChannelID; }

 private:
  int FTitlesChannelID = 0;
};

// "Event: titles": one line of text ("TitlesText", empty when absent).
class TSCMPTitlesEvent : public TSCMPTitlesBaseEvent {
 public:
  void Parse(std::string_view Text) override;
  const std::string& TitlesText() const { return FTitlesText; }

 private:
  std::string FTitlesText;
};

// "Event: titlesclear": the channel's lines are to be removed.
class TSCMPTitlesClearEvent : public TSCMPTitlesBaseEvent {};

class TSCMPTitlesClient : public TSCMPBaseClient {
 public:
  using TSCMPBaseClient::TSCMPBaseClient;
  // The base client's work runs in its destructor; nothing is left here.
  ~TSCMPTitlesClient() override = default;

 protected:
  // "titles" and "titlesclear" (lower-cased names); nullptr for any other.
  std::unique_ptr<TServerEvent> CreateEvent(const std::string& Name) override;
};
