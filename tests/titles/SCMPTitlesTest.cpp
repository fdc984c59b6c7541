// The titles client's events, from a simulated titles server.
#include "SCMPTitles.h"
#include "TestSupport.h"
#include "TitleSim.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace {

using kxtest::WaitFor;

TEST(SCMPTitlesClient, MakesTitlesAndClearEventsAndLeavesOthersPlain) {
  titlesim::TTitleSimOptions options;
  // The client below is created without a password, so the simulator has to expect the default one
  // for the login to succeed.
  options.Password = kSCMPDefaultPassword;
  titlesim::TTitleSim sim(options);
  ASSERT_TRUE(sim.Start());
  TSCMPTitlesClient client;
  client.SetServerPort(sim.Port());
  // What is kept of each event for checking after the callback has returned. A Channel of -1 marks
  // an event that is not a titles event, which keeps it apart from the 0 of a missing or
  // unreadable channel.
  struct TSeen {
    const std::type_info* Type;
    int Channel;
    std::string Text;
  };
  std::vector<TSeen> seen;
  // Set before Connect, so no event can arrive without being recorded.
  client.OnEvent = [&](TSCMPBaseClient&, TServerEvent& Event) {
    TSeen entry{&typeid(Event), -1, ""};
    if (auto* base = dynamic_cast<TSCMPTitlesBaseEvent*>(&Event)) entry.Channel = base->TitlesChannelID();
    if (auto* titles = dynamic_cast<TSCMPTitlesEvent*>(&Event)) entry.Text = titles->TitlesText();
    seen.push_back(entry);
  };
  client.Connect();
  ASSERT_TRUE(WaitFor([&] { return client.LoggedIn(); }));
  sim.PushTitles(3, "Gate 3 open");
  sim.PushClear(3);
  // The event name is matched without regard to case, and a missing channel does not stop the
  // event from being made.
  sim.PushEvent("TITLES", {{"TitlesText", "no channel"}});
  sim.PushEvent("Titles", {{"TitlesChannelID", "x7"}});
  sim.PushEvent("TitlesClear", {{"TitlesChannelID", "4"}});
  // The name alone decides the type: a channel key does not turn an unknown event into a titles
  // event.
  sim.PushEvent("other", {{"TitlesChannelID", "3"}});
  ASSERT_TRUE(WaitFor([&] { return seen.size() == 6; }));
  EXPECT_EQ(*seen[0].Type, typeid(TSCMPTitlesEvent));
  EXPECT_EQ(seen[0].Channel, 3);
  EXPECT_EQ(seen[0].Text, "Gate 3 open");
  EXPECT_EQ(*seen[1].Type, typeid(TSCMPTitlesClearEvent));
  EXPECT_EQ(seen[1].Channel, 3);
  EXPECT_EQ(*seen[2].Type, typeid(TSCMPTitlesEvent));
  EXPECT_EQ(seen[2].Channel, 0);
  EXPECT_EQ(seen[2].Text, "no channel");
  EXPECT_EQ(seen[3].Channel, 0);
  EXPECT_EQ(seen[3].Text, "");
  EXPECT_EQ(*seen[4].Type, typeid(TSCMPTitlesClearEvent));
  EXPECT_EQ(seen[4].Channel, 4);
  // typeid compares the exact class. A dynamic_cast to TServerEvent would also succeed for the
  // titles events and prove nothing.
  EXPECT_EQ(*seen[5].Type, typeid(TServerEvent));
}

}  // namespace
