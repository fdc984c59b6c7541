#include "CamBuff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Unread(const TBuffer& Buffer) {
  return std::string(reinterpret_cast<const char*>(Buffer.Data()), Buffer.Length());
}

TEST(CamBuff, FirstInFirstOutWithSkipAndTakeClampedToLength) {
  TBuffer buffer(0);
  EXPECT_EQ(buffer.Append("abcdef", 6), 6);
  EXPECT_EQ(buffer.Skip(2), 2);
  const uint8_t* taken = buffer.Take(3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(taken), 3), "cde");
  EXPECT_EQ(Unread(buffer), "f");
  EXPECT_EQ(buffer.Skip(10), 1);
  EXPECT_EQ(buffer.Length(), 0);
  EXPECT_EQ(buffer.Skip(1), 0);
  EXPECT_EQ(buffer.Data(), buffer.DataEnd());
}

// The block grows by exactly the request, and only when the free room is not
// larger than it; a smaller request moves the unread bytes to the front instead.
TEST(CamBuff, GrowsOnlyByWhatIsAskedAndCompactsOtherwise) {
  TBuffer buffer(10);
  buffer.Append("0123456789", 8);
  EXPECT_EQ(buffer.Capacity(), 10);
  buffer.Skip(6);                  // unread "67", room behind: 2, free: 8
  buffer.Append("abcde", 5);       // 5 < 8: no growth, the bytes move to the front
  EXPECT_EQ(buffer.Capacity(), 10);
  EXPECT_EQ(Unread(buffer), "67abcde");
  buffer.Append("xyz", 3);         // free room 3 is not larger than 3: grows by 3
  EXPECT_EQ(buffer.Capacity(), 13);
  EXPECT_EQ(Unread(buffer), "67abcdexyz");
  EXPECT_EQ(buffer.Extend(2), 12);
  EXPECT_EQ(buffer.Length(), 12);
}

TEST(CamBuff, ClearKeepsTheBlockAndTakenBytesStayUntilTheNextAppend) {
  TBuffer buffer(0);
  buffer.Append("picture-rest", 12);
  const uint8_t* picture = buffer.Take(7);
  EXPECT_EQ(std::memcmp(picture, "picture", 7), 0);  // still readable: nothing appended since
  const int32_t capacity = buffer.Capacity();
  buffer.Clear();
  EXPECT_EQ(buffer.Length(), 0);
  EXPECT_EQ(buffer.Capacity(), capacity);
  buffer.Append("next", 4);
  EXPECT_EQ(Unread(buffer), "next");
  EXPECT_EQ(buffer.Capacity(), capacity);
}

}  // namespace
