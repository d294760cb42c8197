#include "shell/window_state.h"

#include <gtest/gtest.h>

namespace vk::shell {
namespace {

TEST(Topmost, OnlyWhenWantedAndThisProgramOrElseTheGameIsInFront) {
  struct Case {
    bool want, ours, game, topmost;
  } cases[] = {
      {false, true, true, false},   // not wanted: never on top
      {true, true, false, true},    // this program in front
      {true, false, true, true},    // the game in front
      {true, false, false, false},  // another program in front
  };
  for (const auto& c : cases) {
    EXPECT_EQ(topmost_wanted(c.want, c.ours, c.game), c.topmost) << c.want << c.ours << c.game;
  }
}

}  // namespace
}  // namespace vk::shell
