// The protocol classes on their own: line rules, truth words, digests, IDs.
#include "SCMP.h"

#include "Encoding.h"

#include <QString>
#include <gtest/gtest.h>

#include <regex>

TEST(SCMPAttributes, LineRules) {
  TAttributes pairs;
  // Nine lines go in and five pairs come out. The lines without the colon-and-blank separator, the
  // one with no key before it and the one with an empty value leave nothing behind.
  pairs.SetText(
      "response: Hello\r\n"
      "NoBlank:value\r\n"
      ": starts with the separator\r\n"
      "Message: \r\n"
      "MESSAGE:  first \t\r\n"
      "message: second\r\n"
      "  Spaced Key  : x: y\r\n"
      "Broken line without separator\r\n"
      "Count: 42");
  EXPECT_EQ(pairs.Value("Response"), "Hello");
  EXPECT_FALSE(pairs.Has("NoBlank"));
  EXPECT_FALSE(pairs.Has("NoBlank:value"));
  // The stored value was "  first \t" in the text, so blanks and tabs are trimmed at both ends
  // before it is handed out.
  EXPECT_EQ(pairs.Value("Message"), "first");  // the empty line gives way, the first value wins
  // Only the first separator splits a line. The second ": " stays in the value, and the key loses
  // its outer blanks but keeps the inner one.
  EXPECT_EQ(pairs.Value("spaced key"), "x: y");
  EXPECT_EQ(pairs.IntValue("count"), 42);
  EXPECT_EQ(pairs.Value("Missing"), "");
  // The five are Response, both filled Message lines, Spaced Key and Count. A repeated key
  // therefore still takes a place of its own, although Value returns just the first.
  EXPECT_EQ(pairs.Count(), 5);
  EXPECT_EQ(pairs.Separator(), ": ");
  pairs.SetText("Other: 1");
  EXPECT_FALSE(pairs.Has("Response"));  // old pairs are dropped
  pairs.Clear();
  EXPECT_EQ(pairs.Count(), 0);
}

TEST(SCMPAttributes, KeysCompareWithoutCaseAlsoInCyrillic) {
  TAttributes pairs;
  // After conversion the letters are single bytes above 127, where plain ASCII case folding would
  // leave "Ключ" and "КЛЮЧ" different.
  pairs.SetText(QStringToAnsi(QStringLiteral(u"Ключ: значение")));
  EXPECT_EQ(pairs.Value(QStringToAnsi(QStringLiteral(u"КЛЮЧ"))), QStringToAnsi(QStringLiteral(u"значение")));
}

TEST(SCMPAttributes, IntValueIsDecimalOrZero) {
  // The whole value has to be a decimal int with at most one sign. Trailing letters spoil it
  // completely ("12abc" gives 0, not 12), and a number too large for int gives 0 instead of being
  // clamped.
  static const struct {
    const char* Value;
    int Expected;
  } kCases[] = {{"17", 17},   {"-5", -5},  {"+8", 8},          {"0x10", 0},
                {"12abc", 0}, {"abc", 0},  {"99999999999", 0}, {"+-3", 0}};
  for (const auto& test : kCases) {
    TAttributes pairs;
    pairs.SetText(std::string("ResponseCode: ") + test.Value);
    EXPECT_EQ(pairs.IntValue("ResponseCode"), test.Expected) << test.Value;
  }
}

TEST(SCMPColl, GrowsInStepsAndStopsAtTheLimit) {
  TColl<int> items;
  EXPECT_EQ(items.Get(0), nullptr);
  // Sixty-five items are one more than 64, and the capacity then stands at 128, so room is taken
  // ahead of need and 63 places are still free.
  for (int i = 0; i < 65; ++i) ASSERT_TRUE(items.Add(i));
  EXPECT_EQ(items.Capacity(), 128);
  EXPECT_EQ(*items.Get(64), 64);
  EXPECT_EQ(items.Get(65), nullptr);
  EXPECT_EQ(items.Get(-1), nullptr);
  items.SetCapacity(10);  // below the count: ignored
  EXPECT_EQ(items.Capacity(), 128);
  items.SetCapacity(40000);  // above the limit: ignored
  EXPECT_EQ(items.Capacity(), 128);
  // A capacity equal to the count is the smallest one accepted. It gives up the spare room and
  // keeps the items.
  items.SetCapacity(65);
  EXPECT_EQ(items.Capacity(), 65);
  EXPECT_EQ(*items.Get(0), 0);
  while (items.Count() < TColl<int>::kMaxItems) ASSERT_TRUE(items.Add(1));
  // At the limit Add reports failure and leaves the collection as it was, so callers must look at
  // its result.
  EXPECT_FALSE(items.Add(2));
  EXPECT_EQ(items.Count(), TColl<int>::kMaxItems);
  items.Clear();
  EXPECT_EQ(items.Count(), 0);
  // Clear gives back the storage as well as the items.
  EXPECT_EQ(items.Capacity(), 0);
}

TEST(SCMPAttributes, LinesBeyondTheLimitAreIgnored) {
  std::string text;
  // Equal keys are not merged, so these lines fill the collection to its last place and the line
  // after them finds no room.
  for (int i = 0; i < TColl<int>::kMaxItems; ++i) text += "K: v\r\n";
  text += "Late: value";
  TAttributes pairs;
  pairs.SetText(text);
  EXPECT_EQ(pairs.Count(), TColl<int>::kMaxItems);
  EXPECT_FALSE(pairs.Has("Late"));
}

TEST(SCMPTextIsTrue, TrueWords) {
  for (const char* word : {"yes", "TRUE", "y", "T", "1", "On", "enabled", "Enable", "EN"})
    EXPECT_TRUE(TextIsTrue(word)) << word;
  // The word must match as a whole: nothing is trimmed, and a number other than 1 is not true even
  // when it is not zero.
  for (const char* word : {"", "off", "no", "0", "2", " on", "on ", "yes!", "ja"})
    EXPECT_FALSE(TextIsTrue(word)) << word;
}

TEST(SCMPEvents, LoginEventAuthFollowsTheTrueWords) {
  // An event without the Auth key counts as not authorised, the same as an explicit "off".
  static const struct {
    const char* Text;
    bool Auth;
  } kCases[] = {
      {"Event: Login\r\nUsername: op\r\nAuth: On", true},
      {"Event: Login\r\nUsername: op\r\nAuth: ON", true},
      {"Event: Login\r\nUsername: op\r\nAuth: off", false},
      {"Event: Login\r\nUsername: op", false},
  };
  for (const auto& test : kCases) {
    TLoginEvent event;
    event.Parse(test.Text);
    EXPECT_EQ(event.Auth(), test.Auth) << test.Text;
    EXPECT_EQ(event.Username(), "op");
    EXPECT_EQ(event.RawText(), test.Text);
  }
}

TEST(SCMPResponses, ParseReadsTheCommonAndOwnKeys) {
  THelloResponse hello;
  hello.Parse("Response: Hello\r\nMessage: Welcome\r\nActionID: 7\r\nResponseCode: 200\r\nVersion: 2.1\r\nMD5: abc");
  EXPECT_EQ(hello.Response(), "Hello");
  EXPECT_EQ(hello.Message(), "Welcome");
  EXPECT_EQ(hello.ActionID(), "7");
  EXPECT_EQ(hello.ResponseCode(), 200);
  EXPECT_EQ(hello.Version(), "2.1");
  EXPECT_EQ(hello.MD5(), "abc");
  // The time differs from run to run, so the test checks only that one was set.
  EXPECT_GT(hello.Received(), 0);
  TEventMaskResponse mask;
  mask.Parse("Response: Success\r\nMessage: EventMask changed\r\nEventMask: off");
  EXPECT_EQ(mask.EventMask(), "off");
  // A response without a ResponseCode reads as 0, so a caller cannot tell a missing code from a
  // zero one.
  EXPECT_EQ(mask.ResponseCode(), 0);
  TMessageEvent message;
  message.Parse("Event: Message\r\nPrivilege: user\r\nFromUser: a\r\nToUser: b\r\nMessageText: hi");
  EXPECT_EQ(message.Privilege(), "user");
  EXPECT_EQ(message.FromUser(), "a");
  EXPECT_EQ(message.ToUser(), "b");
  EXPECT_EQ(message.MessageText(), "hi");
}

TEST(SCMPSecrets, DigestAndSecretModes) {
  EXPECT_EQ(MD5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(MD5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // The challenge goes in front of the password, with nothing between them: "c0ffee" and "pw".
  const std::string both = MD5Hex("c0ffeepw");
  // Mode 0 gives the password as it is. Mode 1 gives a digest even when the challenge is empty,
  // then of the password alone. Mode 2 gives a digest only when there is a challenge and otherwise
  // falls back to the plain password.
  static const struct {
    int Mode;
    const char* Challenge;
    std::string Expected;
  } kCases[] = {
      {0, "c0ffee", "pw"}, {0, "", "pw"}, {1, "c0ffee", both},
      {1, "", MD5Hex("pw")}, {2, "c0ffee", both}, {2, "", "pw"},
  };
  for (const auto& test : kCases)
    EXPECT_EQ(LoginSecret(test.Mode, test.Challenge, "pw"), test.Expected) << test.Mode << " " << test.Challenge;
  // Windows-1251 bytes are digested as they stand.
  const std::string cyrillic = QStringToAnsi(QStringLiteral(u"пароль"));
  EXPECT_EQ(LoginSecret(1, "x", cyrillic), MD5Hex("x" + cyrillic));
  // Six letters make six bytes. In UTF-8 they would be twelve, and the digest would differ.
  EXPECT_EQ(cyrillic.size(), 6u);
}

TEST(SCMPActionID, DateTimeDigitsThenARandomNumber) {
  // The date is taken on both sides of the call, so a run across midnight still finds its match.
  const std::string before = FormatDateTime("ddmmyyyy", Now());
  const std::string id = MakeActionID();
  const std::string after = FormatDateTime("ddmmyyyy", Now());
  std::smatch match;
  // The first group is the eight date digits and nine more. The second has no leading zeros, and
  // since the pattern would allow up to 9999, the bound of 1023 is checked separately.
  ASSERT_TRUE(std::regex_match(id, match, std::regex("(\\d{17})(0|[1-9]\\d{0,3})"))) << id;
  EXPECT_LE(std::stoi(match[2].str()), 1023);
  const std::string date = match[1].str().substr(0, 8);
  EXPECT_TRUE(date == before || date == after) << id;
}
