/*
 * Checks how a tool's command line is read: values and flags stored, positionals passed on, and
 * reading ended early by help or bad usage. The fixture binds a set of options to its own fields,
 * and Read turns a list of strings into an argv for the reader. An empty result means the tool may
 * go on; otherwise it is the exit code. Complaints go to a temporary file, from which each call of
 * Complaints takes only what was added since the last.
 */
#include "ToolOptions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// A command line as the tools see it, and the complaints written meanwhile.
class ToolOptions : public ::testing::Test {
 protected:
  // Has to stay above Line, which is built from this pointer. Members are initialised in the order
  // of declaration and destroyed in reverse, so the file is closed last.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> FErrors{std::tmpfile(), std::fclose};
  TToolOptions Line{"tool", "Usage: tool\n", FErrors.get()};
  std::string Text = "-", Folder = ".";
  int Count = 0;
  double Seconds = 0;
  bool Flagged = false;
  std::vector<std::string> Positional;

  void SetUp() override {
    ASSERT_TRUE(FErrors);
    Line.Text("--text", Text);
    // The third argument is the wording for a missing value: "--out needs a folder", where other
    // options say "a value".
    Line.Text("--out", Folder, "a folder");
    Line.Integer("--count", Count);
    Line.Number("--seconds", Seconds);
    Line.Flag("--flag", [&] { Flagged = true; });
    // The action's result decides whether reading goes on. Complain writes the message and returns
    // false, so it can end the expression. std::stoi throws on text that is no number, so tests
    // must pass one.
    Line.Valued("--odd", [&](const std::string& Value) {
      return std::stoi(Value) % 2 == 1 || Line.Complain("--odd wants an odd number");
    });
  }
  // Args is a copy, and argv points into its strings, which live until the call returns. The
  // tool's name goes in front because argv[0] is not read as an option.
  std::optional<int> Read(std::vector<std::string> Args) {
    Args.insert(Args.begin(), "tool");
    std::vector<char*> argv;
    for (std::string& arg : Args) argv.push_back(arg.data());
    return Line.Read(static_cast<int>(argv.size()), argv.data());
  }
  // What was complained since the last call.
  std::string Complaints() {
    std::string text(4096, '\0');
    // C requires repositioning between writing and reading the same stream, so this seek is needed
    // for more than finding the place.
    std::fseek(FErrors.get(), FSeen, SEEK_SET);
    text.resize(std::fread(text.data(), 1, text.size(), FErrors.get()));
    FSeen += static_cast<long>(text.size());
    std::fseek(FErrors.get(), 0, SEEK_END);  // the next complaint is written behind
    return text;
  }

 private:
  // Offset in the file up to which complaints have already been returned.
  long FSeen = 0;
};

TEST_F(ToolOptions, StoresValuesAndFlagsInAnyOrderAmongPositionals) {
  Line.Positional([&](const std::string& Arg) {
    Positional.push_back(Arg);
    return true;
  });
  // "--text" swallows the first "--flag", so it is the second one, after "-3", that sets Flagged.
  EXPECT_EQ(Read({"info", "--count", "12", "--seconds", "0.25", "-", "--text", "--flag", "-3", "--flag", "--odd", "7"}),
            std::nullopt);
  EXPECT_EQ(Count, 12);
  EXPECT_EQ(Seconds, 0.25);
  EXPECT_EQ(Text, "--flag");  // a value is the next argument, whatever it looks like
  EXPECT_TRUE(Flagged);
  EXPECT_EQ(Positional, (std::vector<std::string>{"info", "-", "-3"}));  // "-" and negative numbers are no options
  EXPECT_EQ(Complaints(), "");
}

TEST_F(ToolOptions, NumbersAreReadLikeAtoiWithoutComplaint) {
  // Digits are read up to the first other character: "12abc" gives 12, and "x" gives 0.
  EXPECT_EQ(Read({"--count", "12abc", "--seconds", "x"}), std::nullopt);
  EXPECT_EQ(Count, 12);
  EXPECT_EQ(Seconds, 0);
}

TEST_F(ToolOptions, BadUsageEndsWithTwoAndSaysWhy) {
  // The first mistake ends the reading, so a later --help prints nothing. An unknown option is
  // named only up to its "=", which keeps the value, here a password, out of the message.
  const struct {
    std::vector<std::string> Args;
    const char* Complaint;
  } cases[] = {
      {{"--out"}, "tool: --out needs a folder\n"},
      {{"--count"}, "tool: --count needs a value\n"},
      {{"--odd", "4"}, "tool: --odd wants an odd number\n"},
      {{"--password=s3cret"}, "tool: unknown option --password (see --help)\n"},
      {{"stray"}, "tool: unknown option stray (see --help)\n"},  // no positionals taken
      {{"--flag", "--bogus", "--help"}, "tool: unknown option --bogus (see --help)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Complaint);
    EXPECT_EQ(Read(c.Args), kToolUsageExit);
    EXPECT_EQ(Complaints(), c.Complaint);
  }
}

TEST_F(ToolOptions, HelpPrintsTheUsageAndEndsWithZeroBeforeLaterArguments) {
  // The usage goes to standard output and not to the complaints file, so it has to be captured
  // separately.
  testing::internal::CaptureStdout();
  // Reading stops at -h, so the unknown option behind it is never complained about.
  EXPECT_EQ(Read({"--flag", "-h", "--bogus"}), 0);
  EXPECT_EQ(Read({"--help"}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Usage: tool\nUsage: tool\n");
  EXPECT_EQ(Complaints(), "");
}

TEST_F(ToolOptions, APositionalRefusedByItsActionEndsWithTwo) {
  Line.Positional([&](const std::string& Arg) {
    // The first URL is stored and accepted. The second finds the list filled, and the false from
    // Complain becomes the usage exit code.
    if (!Positional.empty()) return Line.Complain("one URL only");
    Positional.push_back(Arg);
    return true;
  });
  EXPECT_EQ(Read({"http://a/", "http://b/"}), kToolUsageExit);
  EXPECT_EQ(Complaints(), "tool: one URL only\n");
}

}  // namespace
