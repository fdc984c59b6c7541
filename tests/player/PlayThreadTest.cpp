#include <gtest/gtest.h>

#include "PlayThread.h"

namespace {

TEST(PlayThread, NextPositionFollowsTheRulesAtEachSpeed) {
  struct {
    int P, N;
    double S;
    bool R;
    bool Goes;
    int Next;
  } cases[] = {
      {11, 10, 1, false, true, 10},  // past the end forward: the last frame
      {11, 10, 1, true, true, 1},    // ... or the first with repeat
      {0, 10, -1, false, true, 1},   // past the start backward: the first frame
      {0, 10, -1, true, true, 10},   // ... or the last with repeat
      {1, 10, -2, false, false, 1},  // at the start backward: the end
      {1, 10, -2, true, true, 10},
      {10, 10, 4, false, false, 10},  // at the end forward: the end
      {10, 10, 4, true, true, 1},
      {1, 1, 1, false, false, 1},  // a single frame plays once
      {7, 10, 16, false, true, 23},  // 16 positions a step; rule 1 lands on the end next
      {5, 10, 2, false, true, 7},
      {5, 10, -8, false, true, -3},
      {5, 10, 0.5, false, true, 6},  // below 1: every frame
      {5, 10, -0.5, false, true, 4},
      {5, 10, 0, false, true, 5},     // no step: no move
      {5, 10, 1e300, false, true, 5 + 536870911},  // a huge step lands past the end, no overflow
  };
  for (const auto& c : cases) {
    int p = c.P;
    EXPECT_EQ(NextPlayPosition(p, c.N, c.S, c.R), c.Goes) << c.P << " " << c.N << " " << c.S << " " << c.R;
    if (c.Goes) EXPECT_EQ(p, c.Next) << c.P << " " << c.N << " " << c.S << " " << c.R;
  }
}

}  // namespace
