#include "desktop/monitor.h"

#include <gtest/gtest.h>

#include <variant>

#include "desktop/stats_api_ini.h"
#include "events/process_values.h"
#include "support/test_support.h"

namespace vk::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using events::AppEvent;

// A game, a desktop and a clock that the test sets by hand.
struct FakeWorld final : MonitorWorld {
  TimePoint clock{};
  bool focused = false;
  bool own_focused = false;
  bool hidden = false;
  std::optional<bool> handback;
  int handback_writes = 0;
  bool running = false;
  std::optional<fs::path> root;
  bool port = false;
  bool window = true;
  std::optional<save_file::GameWindowMode> mode;
  std::vector<std::uint16_t> probed_ports;

  TimePoint now() override { return clock; }
  bool game_focused() override { return focused; }
  bool own_window_focused() override { return own_focused; }
  bool main_window_hidden() override { return hidden; }
  void set_focus_handback(bool v) override {
    handback = v;
    ++handback_writes;
  }
  bool game_running() override { return running; }
  std::optional<fs::path> game_install_root() override { return root; }
  bool port_open(std::uint16_t p) override {
    probed_ports.push_back(p);
    return port;
  }
  bool game_window_found() override { return window; }
  std::optional<save_file::GameWindowMode> window_mode() override { return mode; }
};

class MonitorTicks : public ::testing::Test {
 protected:
  MonitorTicks() {
    auto [tx, rx] = events::make_channel<events::AppEvent>();
    tx_ = std::move(tx);
    rx_ = std::move(rx);
    settings_.settings = {ini_.string(), "", 49500};
  }

  // Runs n ticks, 500 ms of clock apart, and returns what they sent.
  std::vector<events::AppEvent> ticks(int n) {
    std::vector<events::AppEvent> sent;
    for (int i = 0; i < n; ++i) {
      monitor_tick(state_, world_, settings_, tx_);
      world_.clock += 500ms;
      while (auto e = rx_.try_recv()) sent.push_back(std::move(*e));
    }
    return sent;
  }

  template <class T>
  static std::vector<T> only(const std::vector<events::AppEvent>& events) {
    std::vector<T> out;
    for (const auto& e : events) {
      if (auto* v = std::get_if<T>(&e)) out.push_back(*v);
    }
    return out;
  }

  static std::vector<std::string> logs(const std::vector<events::AppEvent>& events) {
    std::vector<std::string> out;
    for (const auto& l : only<ev::Log>(events)) out.push_back(l.text);
    return out;
  }

  test::TempDir dir_;
  fs::path ini_ = dir_ / "DefaultStatsAPI.ini";
  FakeWorld world_;
  MonitorState state_;
  SharedMonitorSettings settings_;
  events::Sender<events::AppEvent> tx_;
  events::Receiver<events::AppEvent> rx_;
};

TEST_F(MonitorTicks, TopmostOnTheFirstTickAndOnEveryChange) {
  auto first = ticks(1);
  ASSERT_EQ(only<ev::Topmost>(first).size(), 1u);
  EXPECT_FALSE(only<ev::Topmost>(first)[0].on);
  EXPECT_EQ(only<ev::RlStatus>(first).size(), 1u);  // tick 0 also checks the game

  EXPECT_TRUE(only<ev::Topmost>(ticks(3)).empty());
  world_.focused = true;
  auto change = only<ev::Topmost>(ticks(3));
  ASSERT_EQ(change.size(), 1u);
  EXPECT_TRUE(change[0].on);

  // This program in front keeps it on top; hidden, it never is.
  world_.focused = false;
  world_.own_focused = true;
  EXPECT_TRUE(only<ev::Topmost>(ticks(2)).empty());
  world_.hidden = true;
  auto hidden = only<ev::Topmost>(ticks(6));
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_FALSE(hidden[0].on);
}

TEST_F(MonitorTicks, ShownOverlaysWakeTheLoopOnceWhenTheyMayNoLongerShow) {
  struct Restore {
    ~Restore() {
      events::overlays_shown().store(false);
      events::overlay_draw_on_own_focus().store(true);
    }
  } restore;
  struct Case {
    bool game, own, draw_on_own, shown;
    size_t wakes;
  };
  const Case cases[] = {
      {true, false, false, true, 0},   // the game in front
      {false, true, true, true, 0},    // this program in front, allowed
      {false, true, false, true, 1},   // this program in front, not allowed
      {false, false, true, true, 1},   // another program in front
      {false, false, true, false, 0},  // nothing shown: nothing to hide
  };
  for (const Case& c : cases) {
    world_.focused = c.game;
    world_.own_focused = c.own;
    events::overlay_draw_on_own_focus().store(c.draw_on_own);
    events::overlays_shown().store(c.shown);
    // One wake, however many ticks pass before the frame hides them.
    EXPECT_EQ(only<ev::OverlaysMayNotShow>(ticks(3)).size(), c.wakes) << c.game << c.own << c.draw_on_own;
    EXPECT_EQ(events::overlays_shown().load(), c.shown && c.wakes == 0);
  }
}

TEST_F(MonitorTicks, FocusHandBackIsRecordedOnlyWhileAnotherProgramIsInFront) {
  world_.focused = true;
  ticks(1);
  EXPECT_EQ(world_.handback, true);
  world_.own_focused = true;
  world_.focused = false;
  ticks(3);
  EXPECT_EQ(world_.handback, true);
  EXPECT_EQ(world_.handback_writes, 1);
  world_.own_focused = false;
  ticks(1);
  EXPECT_EQ(world_.handback, false);
}

TEST_F(MonitorTicks, StatusEveryFifthTickWithTheInstallAndThePort) {
  auto closed = only<ev::RlStatus>(ticks(11));
  ASSERT_EQ(closed.size(), 3u);  // ticks 0, 5 and 10
  EXPECT_FALSE(closed[0].rl_open);
  EXPECT_FALSE(closed[0].root_dir);
  EXPECT_EQ(world_.probed_ports, (std::vector<std::uint16_t>{49500, 49500, 49500}));

  world_.running = true;
  world_.port = true;
  world_.root = dir_ / "rl";
  update_monitor_settings(settings_, {ini_.string(), "", 49600});
  auto open = only<ev::RlStatus>(ticks(5));
  ASSERT_EQ(open.size(), 1u);
  EXPECT_TRUE(open[0].rl_open && open[0].api_open);
  EXPECT_EQ(open[0].root_dir, (dir_ / "rl").string());
  EXPECT_EQ(world_.probed_ports.back(), 49600);

  // A running game whose install is not found reports no folder.
  world_.root.reset();
  auto unknown = only<ev::RlStatus>(ticks(5));
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_FALSE(unknown[0].root_dir);
}

TEST_F(MonitorTicks, WindowModeIsSentWhenItChanges) {
  world_.mode = save_file::GameWindowMode::Fullscreen;
  EXPECT_EQ(only<ev::WindowMode>(ticks(1)).size(), 1u);
  EXPECT_TRUE(only<ev::WindowMode>(ticks(5)).empty());
  world_.mode.reset();  // unreadable: nothing, and the last mode is kept
  EXPECT_TRUE(only<ev::WindowMode>(ticks(5)).empty());
  world_.mode = save_file::GameWindowMode::Fullscreen;
  EXPECT_TRUE(only<ev::WindowMode>(ticks(5)).empty());
  world_.mode = save_file::GameWindowMode::Borderless;
  auto changed = only<ev::WindowMode>(ticks(5));
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].mode, save_file::GameWindowMode::Borderless);
}

TEST_F(MonitorTicks, PacketSendRateIsRepairedOncePerGameRunAfterAMinute) {
  test::write_file(ini_, "[TAGame.MatchStatsExporter_TA]\nPacketSendRate = 0\n");
  world_.running = true;
  // No game window yet: the timer does not start.
  world_.window = false;
  ticks(5 * 30);  // 75 s
  EXPECT_EQ(test::read_file(ini_), "[TAGame.MatchStatsExporter_TA]\nPacketSendRate = 0\n");

  // The window appears: the timer starts at the next status check (tick 150,
  // 75 s); the check runs at the first status check 60 s later or more.
  world_.window = true;
  auto before = ticks(5 * 24);  // through tick 269, at 134.5 s: 59.5 s since the timer started
  EXPECT_TRUE(only<ev::StatsApiInitialised>(before).empty());
  world_.window = false;  // once timing, the window is not looked for again
  auto after = ticks(5);  // tick 270, at 135 s
  EXPECT_EQ(only<ev::StatsApiInitialised>(after).size(), 1u);
  EXPECT_EQ(read_stats_api_ini(ini_).packet_send_rate, "20");

  // Not again in the same game run, even with the rate broken again.
  test::write_file(ini_, "PacketSendRate=0\n");
  auto later = ticks(5 * 40);
  EXPECT_TRUE(only<ev::StatsApiInitialised>(later).empty());
  EXPECT_TRUE(logs(later).empty());

  // The game closes and starts again: the check is armed once more.
  world_.running = false;
  ticks(5);
  world_.running = true;
  world_.window = true;
  EXPECT_EQ(only<ev::StatsApiInitialised>(ticks(5 * 25)).size(), 1u);
}

TEST_F(MonitorTicks, APortThatOpensResetsTheTimer) {
  test::write_file(ini_, "PacketSendRate=0\n");
  world_.running = true;
  ticks(5 * 20);  // 50 s of a closed port
  world_.port = true;
  ticks(5);
  world_.port = false;
  auto restarted = ticks(5 * 24);  // the timer starts again at the next check, 57.5 s ago at the last one
  EXPECT_TRUE(only<ev::StatsApiInitialised>(restarted).empty());
  EXPECT_EQ(only<ev::StatsApiInitialised>(ticks(5)).size(), 1u);
}

TEST_F(MonitorTicks, TheCheckSaysWhatToDoWhenItCannotRepair) {
  world_.running = true;
  auto missing = logs(ticks(5 * 25));
  EXPECT_EQ(missing, std::vector<std::string>{"[Monitor] Cannot read " + ini_.string() + " to check PacketSendRate."});
}

TEST(PacketSendRateCheck, WhatCountsAsSwitchedOff) {
  struct Case {
    std::string file;
    bool repaired;
  };
  const std::vector<Case> cases = {
      {"PacketSendRate=0\n", true},
      {"packetsendrate   =   0\n", true},
      {"PACKETSENDRATE=0.5\n", true},
      {"PacketSendRate=10\n", false},
      {"PacketSendRate\t=0\n", false},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    fs::path ini = dir / "DefaultStatsAPI.ini";
    test::write_file(ini, c.file);
    auto [tx, rx] = events::make_channel<events::AppEvent>();
    check_packet_send_rate({ini.string(), "", 49123}, tx);
    auto event = rx.try_recv();
    ASSERT_TRUE(event) << c.file;
    if (c.repaired) {
      EXPECT_TRUE(std::holds_alternative<ev::StatsApiInitialised>(*event)) << c.file;
      EXPECT_EQ(read_stats_api_ini(ini).packet_send_rate, "20") << c.file;
    } else {
      ASSERT_TRUE(std::holds_alternative<ev::Log>(*event)) << c.file;
      EXPECT_EQ(std::get<ev::Log>(*event).text,
                "[Monitor] Rocket League has been up a while and port 49123 still isn't open. If you changed "
                "PacketSendRate after launching, restart the game.");
      EXPECT_EQ(test::read_file(ini), c.file);
    }
  }

  // A file the monitor cannot rewrite.
  test::TempDir dir;
  fs::path ini = dir / "DefaultStatsAPI.ini";
  test::write_file(ini, "PacketSendRate=0\n");
  ::chmod(ini.c_str(), 0440);
  auto [tx, rx] = events::make_channel<events::AppEvent>();
  check_packet_send_rate({ini.string(), "", 49123}, tx);
  auto event = rx.try_recv();
  ASSERT_TRUE(event && std::holds_alternative<ev::Log>(*event));
  EXPECT_TRUE(std::get<ev::Log>(*event).text.starts_with("[Monitor] Failed to update PacketSendRate: "));
}

}  // namespace
}  // namespace vk::desktop
