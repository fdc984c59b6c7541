/*
 * Turns the text of one server message into key/value pairs and then into the typed fields of
 * response and event objects; it also makes action IDs and login secrets. A Parse fills
 * FAttributes through SetText, and each override runs its base Parse first, then reads its own
 * keys from those pairs. Parsing reports no failure: a missing key reads as an empty string or 0,
 * so parsing a second text into the same object leaves no field from the first.
 */
#include "SCMP.h"

#include "Encoding.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <charconv>

namespace {

// Blanks and control characters: every byte up to the blank.
bool IsTrimmed(char C) { return static_cast<unsigned char>(C) <= ' '; }

std::string_view Trim(std::string_view Text) {
  while (!Text.empty() && IsTrimmed(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && IsTrimmed(Text.back())) Text.remove_suffix(1);
  return Text;
}

}  // namespace

void TAttributes::SetText(std::string_view Text) {
  FText.assign(Text);
  FItems.Clear();
  // The scan runs over the stored copy, and the pairs own their strings, so nothing refers to the
  // caller's buffer afterwards.
  std::string_view rest = FText;
  while (true) {
    const std::size_t end = rest.find("\r\n");
    // On the last line end is npos, and substr then takes all that remains.
    const std::string_view line = rest.substr(0, end);
    // Only the first separator splits the line: "Time: 10: 30" gives the key "Time" and the value
    // "10: 30".
    const std::size_t colon = line.find(FSeparator);
    if (colon != std::string_view::npos && colon > 0) {
      const std::string_view value = Trim(line.substr(colon + FSeparator.size()));
      // An empty value is no value: a later line of the same key may give one.
      if (!value.empty()) FItems.Add({std::string(Trim(line.substr(0, colon))), std::string(value)});
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
}

const TAttribute* TAttributes::Find(std::string_view Key) const {
  for (int i = 0; i < FItems.Count(); ++i) {
    const TAttribute* item = FItems.Get(i);
    // Scanning from the front makes the earliest stored pair win when a key repeats.
    if (AnsiSameText(item->Key, Key)) return item;
  }
  return nullptr;
}

bool TAttributes::Has(std::string_view Key) const { return Find(Key) != nullptr; }

std::string TAttributes::Value(std::string_view Key) const {
  const TAttribute* item = Find(Key);
  return item ? item->Value : std::string();
}

int TAttributes::IntValue(std::string_view Key) const {
  const TAttribute* item = Find(Key);
  if (!item) return 0;
  std::string_view text = item->Value;
  // from_chars accepts a minus but no plus, so "+5" loses its sign here; "+-5" keeps it and reads
  // as 0 instead of -5.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
  int result = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
  // The whole value must be consumed: "12a" gives 0, not 12.
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return result;
}

void TAttributes::Clear() {
  FItems.Clear();
  FText.clear();
}

void TServerResponse::Parse(std::string_view Text) {
  FReceived = Now();
  FAttributes.SetText(Text);
  FResponse = Value("Response");
  FMessage = Value("Message");
  FActionID = Value("ActionID");
  FRawText.assign(Text);
  FResponseCode = IntValue("ResponseCode");
}

void THelloResponse::Parse(std::string_view Text) {
  TServerResponse::Parse(Text);
  FVersion = Value("Version");
  FMD5 = Value("MD5");
}

void TEventMaskResponse::Parse(std::string_view Text) {
  TServerResponse::Parse(Text);
  FEventMask = Value("EventMask");
}

void TServerEvent::Parse(std::string_view Text) {
  FReceived = Now();
  FRawText.assign(Text);
  FAttributes.SetText(Text);
  FPrivilege = Value("Privilege");
}

void TMessageEvent::Parse(std::string_view Text) {
  TServerEvent::Parse(Text);
  FFromUser = Value("FromUser");
  FToUser = Value("ToUser");
  FMessageText = Value("MessageText");
}

void TAuthEvent::Parse(std::string_view Text) {
  TServerEvent::Parse(Text);
  FUsername = Value("Username");
}

void TLoginEvent::Parse(std::string_view Text) {
  TAuthEvent::Parse(Text);
  // Value is already trimmed, as TextIsTrue needs; a missing "Auth" gives false.
  FAuth = TextIsTrue(Value("Auth"));
}

bool TextIsTrue(std::string_view Value) {
  static const char* const kTrueWords[] = {"yes", "true", "y", "t", "1", "on", "enabled", "enable", "en"};
  const std::string lower = AnsiLowerCase(Value);
  for (const char* word : kTrueWords)
    if (lower == word) return true;
  return false;
}

// The random part is not padded, so an ID has 18 to 21 digits.
std::string MakeActionID() {
  return FormatDateTime("ddmmyyyyhhnnsszzz", Now()) +
         std::to_string(QRandomGenerator::global()->bounded(1024));
}

std::string MD5Hex(std::string_view Text) {
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(Text.data(), static_cast<qsizetype>(Text.size())), QCryptographicHash::Md5);
  return digest.toHex().toStdString();
}

std::string LoginSecret(int SecretMode, std::string_view Challenge, std::string_view Password) {
  // Mode 1 hashes even with an empty challenge, while mode 2 then falls back to the plain
  // password.
  const bool digest = SecretMode == 1 || (SecretMode == 2 && !Challenge.empty());
  if (!digest) return std::string(Password);
  std::string input(Challenge);
  input.append(Password);
  return MD5Hex(input);
}
