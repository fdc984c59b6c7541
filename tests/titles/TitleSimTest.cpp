// The simulated titles server's commands, script lines and login checks.
#include "SCMP.h"
#include "TestSupport.h"
#include "TitleSim.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using kxtest::WaitFor;

TEST(TitleSim, ScriptLines) {
  // A line is a delay, a blank and a command. Blank lines and comments are accepted with an empty
  // command, while a missing, negative or not-a-number delay is refused.
  static const struct {
    const char* Line;
    bool Ok;
    double Delay;
    const char* Command;
  } kCases[] = {
      {"1.5 titles 1 Gate open", true, 1.5, "titles 1 Gate open"},
      {"0 clear 2\r", true, 0, "clear 2"},
      {"", true, 0, ""},
      {"# a comment", true, 0, ""},
      {"titles 1 no delay", false, 0, ""},
      {"-1 clear 1", false, 0, ""},
      {"nan clear 1", false, 0, ""},
  };
  for (const auto& test : kCases) {
    // Both results start with values no case expects, so the checks show that they are overwritten
    // for refused and blank lines too, with 0 and an empty command.
    double delay = -7;
    std::string command = "old";
    EXPECT_EQ(titlesim::ParseScriptLine(test.Line, delay, command), test.Ok) << test.Line;
    EXPECT_EQ(delay, test.Delay) << test.Line;
    EXPECT_EQ(command, test.Command) << test.Line;
  }
}

TEST(TitleSim, CommandsAreCheckedBeforeAnythingIsSent) {
  titlesim::TTitleSim sim;  // not started: commands only queue
  // Empty tells a line with nothing to do from a command that was carried out, as both return
  // true. Surplus arguments are refused like missing ones. The doubled backslashes hand the raw
  // command literal \r and \n escapes, not control characters.
  static const struct {
    const char* Line;
    bool Ok;
    bool Empty;
  } kCases[] = {
      {"titles 1 text", true, false}, {"titles x text", false, false}, {"clear 2", true, false},
      {"clear", false, false},        {"clear 2 3", false, false},     {"event Custom a=1 b=2", true, false},
      {"event Custom a", false, false}, {"event", false, false},       {"raw Event: X\\r\\n\\r\\n", true, false},
      {"drop", true, false},          {"launch", false, false},        {"  ", true, true},
      {"# note", true, true},
  };
  for (const auto& test : kCases) {
    bool empty = false;
    std::string error;
    EXPECT_EQ(titlesim::RunCommand(sim, test.Line, &empty, &error), test.Ok) << test.Line;
    EXPECT_EQ(empty, test.Empty) << test.Line;
    // The error text is filled exactly when the command is refused.
    EXPECT_EQ(error.empty(), test.Ok) << test.Line;
  }
}

TEST(TitleSim, LoginIsCheckedInBothSecretModesAndTheSecretIsNeverLogged) {
  // With RequireDigest the plain password of mode 0 is refused even though it is right, while mode
  // 2 passes because it answers the challenge with a digest.
  static const struct {
    int Mode;
    bool RequireDigest;
    const char* Password;
    bool Accepted;
  } kCases[] = {
      {0, false, "right", true}, {2, false, "right", true}, {1, false, "right", true},
      {0, true, "right", false}, {2, true, "right", true},  {2, false, "wrong", false},
      {0, false, "wrong", false},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(std::to_string(test.Mode) + " " + test.Password);
    // The lock and the log are declared before the simulator, so they outlive it and the
    // references held by OnLog stay valid until it is gone.
    std::mutex lock;
    std::string log;
    titlesim::TTitleSimOptions options;
    options.Password = "right";
    options.RequireDigest = test.RequireDigest;
    options.OnLog = [&](const std::string& Line) {
      std::lock_guard<std::mutex> guard(lock);
      log += Line + "\n";
    };
    titlesim::TTitleSim sim(options);
    ASSERT_TRUE(sim.Start());
    TSCMPBaseClient client(test.Password);
    client.SetSecretMode(test.Mode);
    client.SetServerPort(sim.Port());
    client.Connect();
    // Waiting for the sum ends the wait for either outcome, so a wrong result shows up in the next
    // check and not as a timeout.
    ASSERT_TRUE(WaitFor([&] { return sim.LoginsAccepted() + sim.LoginsRefused() == 1; }));
    EXPECT_EQ(sim.LoginsAccepted(), test.Accepted ? 1 : 0);
    if (test.Accepted) {
      // The server counts the login before the client has necessarily read the answer, so the
      // client is waited for separately.
      ASSERT_TRUE(WaitFor([&] { return client.LoggedIn(); }));
    }
    client.Disconnect();
    // The log is read below without the lock, so the simulator has to be stopped first.
    sim.Stop();
    // This also proves that something was logged. With an empty log the search for the password
    // would pass for no reason.
    EXPECT_NE(log.find("login of root"), std::string::npos) << log;
    EXPECT_EQ(log.find(test.Password), std::string::npos) << log;
  }
}

}  // namespace
