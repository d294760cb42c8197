// The application object's frame without a window: the event pump's
// handlers, the main-window switch and the orderly quit.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>

#include "config/config_io.h"
#include "shell/frame_pacing.h"
#include "shell/hotkey.h"
#include "shell/kova_app.h"
#include "shell/visibility.h"
#include "support/headless_ui.h"
#include "support/test_support.h"

namespace vk::shell {
namespace {
using namespace std::chrono_literals;

// A main window that stands as asked at once.
class ObedientWindow : public MainWindowOps {
 public:
  bool matches_target(bool hidden) override { return hidden == hidden_; }
  void apply_hidden(bool hidden) override { hidden_ = hidden; }

 private:
  bool hidden_ = false;
};

class EventPump : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.data_dir = dir_.path();
    auto [ui_tx, ui_rx] = events::make_channel<events::AppEvent>();
    auto [control_tx, control_rx] = events::make_channel<events::AppEvent>();
    ui_tx_ = ui_tx;
    control_tx_ = control_tx;
    app_.ui_tx = std::move(ui_tx);
    app_.ui_rx = std::move(ui_rx);
    app_.control_rx = std::move(control_rx);
    app_.visibility = std::make_shared<MainWindowVisibility>();
    app_.hotkey = new_hotkey_state();
    app_.end_process = [this](int status) {
      exit_status_ = status;
      last_line_at_exit_ = app_.console.lines().back();
    };
  }

  // One frame's logic; returns the delay it asked for.
  std::optional<std::chrono::milliseconds> logic() {
    FrameControl frame(++pass_);
    app_.logic(frame);
    return frame.requested();
  }
  void apply(events::AppEvent event) {
    FrameControl frame(++pass_);
    app_.apply_app_event(std::move(event), frame);
  }
  config::Config saved() const { return config::load_config(dir_.path()); }
  bool saved_file_exists() const { return std::filesystem::exists(dir_ / "config.toml"); }

  // Console lines are logged too; keep them off the test output.
  test::LogCapture log_;
  test::TempDir dir_;
  KovaApp app_;
  events::Sender<events::AppEvent> ui_tx_;
  events::Sender<events::AppEvent> control_tx_;
  uint64_t pass_ = 0;
  std::optional<int> exit_status_;
  std::string last_line_at_exit_;
};

TEST_F(EventPump, A200LogBurstIsTakenOver2FramesWithAnImmediateRepaint) {
  const size_t greeting = app_.console.lines().size();
  for (int i = 0; i < 200; ++i) ui_tx_.send(ev::Log{"line " + std::to_string(i)});

  auto first = logic();
  size_t after_first = app_.console.lines().size() - greeting;
  EXPECT_LE(after_first, 128u);
  EXPECT_GE(after_first, 1u);
  EXPECT_EQ(first, std::chrono::milliseconds(0)) << "the rest must come in the next frame at once";

  // While events remain after a frame, that frame asked for the next at once.
  for (int frame = 0; frame < 200 && app_.console.lines().size() - greeting < 200; ++frame) {
    auto delay = logic();
    if (app_.console.lines().size() - greeting < 200) {
      ASSERT_EQ(delay, std::chrono::milliseconds(0));
    }
  }
  ASSERT_EQ(app_.console.lines().size() - greeting, 200u);
  EXPECT_EQ(app_.console.lines().back(), "line 199");
  // Drained: the pump asks for nothing, so the loop can sleep.
  EXPECT_EQ(logic(), std::nullopt);
}

TEST_F(EventPump, ControlEventGoesBeforeAnEarlierResultAndQuitsInOrder) {
  app_.config.window.width = 1000;
  app_.config.window.height = 800;
  ui_tx_.send(ev::Log{"sent earlier"});
  control_tx_.send(ev::TrayQuit{});
  logic();
  ASSERT_EQ(exit_status_, 0);
  EXPECT_TRUE(app_.quitting);
  // The quit was handled first; the earlier line still reaches the log on the way out.
  auto lines = log_.lines();
  auto at = [&](std::string_view text) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
  };
  EXPECT_LT(at("handling tray quit"), at("sent earlier"));
  EXPECT_NE(at("sent earlier"), lines.end());
  // The 0 x 0 size of a window that never reported one is not stored; the
  // configuration is saved all the same.
  ASSERT_TRUE(saved_file_exists());
  EXPECT_EQ(saved().window.width, 1000u);
  EXPECT_EQ(saved().window.height, 800u);
}

TEST_F(EventPump, QuitStoresTheWindowSizeOnlyWhenBothPartsAreKnown) {
  struct Case {
    WindowSize size;
    uint32_t width, height;
  };
  for (const Case& c :
       {Case{{0, 0}, 1000, 800}, Case{{900, 0}, 1000, 800}, Case{{0, 600}, 1000, 800}, Case{{900, 600}, 900, 600}}) {
    app_.quitting = false;
    app_.config.window.width = 1000;
    app_.config.window.height = 800;
    app_.last_window_size = c.size;
    exit_status_.reset();
    // Closing the window and the two signals take this path.
    EXPECT_TRUE(app_.on_close_requested());
    EXPECT_EQ(exit_status_, 0);
    EXPECT_EQ(saved().window.width, c.width) << c.size.width << "x" << c.size.height;
    EXPECT_EQ(saved().window.height, c.height) << c.size.width << "x" << c.size.height;
  }
  // A second close while quitting does nothing more.
  exit_status_.reset();
  EXPECT_FALSE(app_.on_close_requested());
  EXPECT_FALSE(exit_status_.has_value());
}

TEST_F(EventPump, QuitGoesOnWhenTheSaveFails) {
  // The data directory is a file: nothing can be written below it.
  test::write_file(dir_ / "blocked", "");
  app_.data_dir = dir_ / "blocked";
  apply(ev::TrayQuit{});
  EXPECT_EQ(exit_status_, 0);
  EXPECT_TRUE(last_line_at_exit_.starts_with("[Console] Could not save config: ")) << last_line_at_exit_;
  EXPECT_TRUE(app_.hotkey->stop.load());
}

TEST_F(EventPump, NoticesNewerThanTheLastSeenOneWithAMessageAreKept) {
  app_.config.notification_id = 7;
  struct Case {
    uint64_t id;
    std::string message;
    bool kept;
  };
  for (const Case& c : {Case{7, "same id as the last seen", false}, Case{3, "older", false}, Case{8, " \t\n", false},
                        Case{8, "news", true}, Case{9, "newer", true}}) {
    apply(ev::NotificationFetched{{c.id, c.message, std::nullopt, std::nullopt}});
    if (c.kept) {
      ASSERT_TRUE(app_.notification.has_value()) << c.id;
      EXPECT_EQ(app_.notification->message, c.message);
    } else {
      EXPECT_FALSE(app_.notification.has_value() && app_.notification->id == c.id) << c.id;
    }
  }
  // A later refusal leaves the kept notice alone, and the last seen id moves
  // only when the user dismisses it.
  apply(ev::NotificationFetched{{2, "old", std::nullopt, std::nullopt}});
  EXPECT_EQ(app_.notification->id, 9u);
  EXPECT_EQ(app_.config.notification_id, 7u);
}

TEST_F(EventPump, CapturedHotkeyIsStoredSavedAndAnnounced) {
  app_.capturing_hotkey = true;
  apply(ev::HotkeyCaptured{"f5"});
  EXPECT_FALSE(app_.capturing_hotkey);
  EXPECT_EQ(app_.config.settings.hotkey, "f5");
  EXPECT_EQ(saved().settings.hotkey, "f5");
  EXPECT_EQ(app_.hotkey->current_key(), "f5");
  EXPECT_EQ(app_.console.lines().back(), "[Console] Menu toggle keybind updated to: F5");

  // A key the watcher cannot take leaves the old one.
  apply(ev::HotkeyCaptured{"f13"});
  EXPECT_EQ(app_.console.lines().back(), "[Console] Could not bind that key.");
  EXPECT_EQ(app_.config.settings.hotkey, "f5");
  EXPECT_EQ(app_.hotkey->current_key(), "f5");

  // A capture that timed out only ends the capture mode.
  app_.capturing_hotkey = true;
  size_t lines = app_.console.lines().size();
  apply(ev::HotkeyCaptured{std::nullopt});
  EXPECT_FALSE(app_.capturing_hotkey);
  EXPECT_EQ(app_.console.lines().size(), lines);

  // Without a hotkey state nothing can be bound.
  app_.hotkey.reset();
  apply(ev::HotkeyCaptured{"f6"});
  EXPECT_EQ(app_.console.lines().back(), "[Console] Could not bind that key.");
  EXPECT_EQ(app_.config.settings.hotkey, "f5");
}

TEST_F(EventPump, FullscreenWarningFollowsTheGamesWindowMode) {
  using save_file::GameWindowMode;
  apply(ev::WindowMode{GameWindowMode::Fullscreen});
  EXPECT_TRUE(app_.fullscreen_warning_visible);
  apply(ev::WindowMode{GameWindowMode::Borderless});
  EXPECT_FALSE(app_.fullscreen_warning_visible);
  ASSERT_TRUE(app_.game.window_mode.has_value());
  EXPECT_EQ(app_.game.window_mode->mode, GameWindowMode::Borderless);

  app_.fullscreen_warning_dismissed = true;
  apply(ev::WindowMode{GameWindowMode::Fullscreen});
  EXPECT_FALSE(app_.fullscreen_warning_visible);
  app_.fullscreen_warning_dismissed = false;
  app_.config.settings.suppress_fullscreen_warning = true;
  apply(ev::WindowMode{GameWindowMode::Fullscreen});
  EXPECT_FALSE(app_.fullscreen_warning_visible);
}

TEST_F(EventPump, ToggleRequestsSwitchTheHiddenStateOncePerTransition) {
  // Sent as the watcher sends it: after claiming the record.
  app_.config.settings.restrict_hotkey_to_vostel_or_rocket_league = false;
  ASSERT_TRUE(forward_control_request(control_tx_, *app_.visibility, ev::ToggleVisibility{}));
  auto delay = logic();
  EXPECT_TRUE(app_.start_hidden);
  EXPECT_EQ(delay, std::chrono::milliseconds(0));
  EXPECT_EQ(app_.visibility->state(), VisibilityState::requested);

  // While that hide is pending, the tray's toggle changes nothing.
  apply(ev::TrayToggleVisibility{});
  EXPECT_TRUE(app_.start_hidden);

  ObedientWindow window;
  app_.visibility->complete_if_settled(++pass_, window);
  EXPECT_EQ(app_.visibility->state(), VisibilityState::idle);
  apply(ev::TrayToggleVisibility{});
  EXPECT_FALSE(app_.start_hidden);
  app_.visibility->complete_if_settled(++pass_, window);
  EXPECT_EQ(app_.visibility->state(), VisibilityState::requested) << "a show waits for a drawn frame";
  app_.visibility->mark_ui_frame(pass_);
  app_.visibility->complete_if_settled(++pass_, window);
  EXPECT_EQ(app_.visibility->state(), VisibilityState::idle);
}

TEST_F(EventPump, UpdateOfferLocksTheWindowUnlessPortableSaysSkip) {
  apply(ev::AppUpdateFetched{std::nullopt});
  EXPECT_FALSE(app_.update_required);
  const size_t before = app_.console.lines().size();

  bool skip = true;
  app_.update_lock_skipped = [&] { return skip; };
  apply(ev::AppUpdateFetched{events::UpdateInfo{"2.10.0", "https://x/s"}});
  EXPECT_FALSE(app_.update_required);
  auto lines = app_.console.lines();
  ASSERT_EQ(lines.size(), before + 2);
  EXPECT_EQ(lines[before], "[Core] Update available: v2.10.0");
  EXPECT_EQ(lines[before + 1], "[Core] skip_update_lock is set in portable.txt, not locking for the update.");

  // Hidden in the tray: the locked window shows itself.
  skip = false;
  app_.start_hidden = true;
  apply(ev::AppUpdateFetched{events::UpdateInfo{"2.10.0", "https://x/s"}});
  ASSERT_TRUE(app_.update_required);
  EXPECT_EQ(app_.update_required->version, "2.10.0");
  EXPECT_EQ(app_.update_required->setup_url, "https://x/s");
  EXPECT_FALSE(app_.start_hidden);
  EXPECT_EQ(app_.console.lines().back(), "[Core] Update available: v2.10.0");

  app_.update_downloading = true;
  apply(ev::AppUpdateFailed{"Failed to download update file: x"});
  EXPECT_FALSE(app_.update_downloading);
  EXPECT_EQ(app_.update_error, "Failed to download update file: x");
}

TEST_F(EventPump, ReleaseNotesTakeTheFirstStartMarker) {
  test::write_file(dir_ / ".first", "");
  apply(ev::ChangelogFetched{std::nullopt});
  EXPECT_TRUE(std::filesystem::exists(dir_ / ".first")) << "without notes the next start asks again";
  EXPECT_FALSE(app_.changelog);
  apply(ev::ChangelogFetched{events::ChangelogEntry{"2.10.0", "[Added] a", ""}});
  EXPECT_FALSE(std::filesystem::exists(dir_ / ".first"));
  ASSERT_TRUE(app_.changelog);
  EXPECT_EQ(app_.changelog->version, "2.10.0");
}

TEST_F(EventPump, AHiddenWindowKeepsTheNoticeWithoutDrawingIt) {
  test::HeadlessUi ui;
  app_.notification = events::Notification{6, "Hello", std::nullopt, std::nullopt};
  bool shown = false;
  auto frame = [&] {
    app_.feed_windows_ui();
    shown = ImGui::IsPopupOpen("web_notification");
  };
  app_.start_hidden = true;
  for (int i = 0; i < 3; ++i) ui.frame(frame);
  EXPECT_FALSE(shown);
  ASSERT_TRUE(app_.notification);
  app_.start_hidden = false;
  ui.frame(frame);
  EXPECT_TRUE(shown);
  EXPECT_EQ(app_.config.notification_id, 0u) << "only a dismissal stores the id";
}

TEST(FramePacing, NextFrameDelays) {
  struct Case {
    bool game_running, plugins_animate, update_gate;
    std::optional<std::chrono::milliseconds> next_tick_in;
    std::chrono::milliseconds delay;
  };
  const Case cases[] = {
      {false, false, false, std::nullopt, 500ms},
      // The game alone, or plugins that animate while it is closed, keep the idle pace.
      {true, false, false, std::nullopt, 500ms},
      {false, true, false, std::nullopt, 500ms},
      {true, true, false, std::nullopt, 50ms},
      {true, true, true, std::nullopt, 100ms},
      {false, false, true, std::nullopt, 100ms},
      // Never before the next plugin tick is due.
      {true, true, false, 70ms, 70ms},
      {true, true, false, 20ms, 50ms},
      {false, false, false, 600ms, 600ms},
  };
  for (const auto& c : cases) {
    FramePacing pacing{c.game_running, c.plugins_animate, c.update_gate, c.next_tick_in};
    EXPECT_EQ(next_frame_delay(pacing), c.delay) << c.game_running << c.plugins_animate << c.update_gate;
  }
}

}  // namespace
}  // namespace vk::shell
