/*
 * Keeps one record of the main window's current hide or show and moves it from claimed to
 * requested, for a show on to ui_frame_drawn, and back to idle. A sender claims the record, the UI
 * thread begins the change and starts the checker, and complete_if_settled then applies the target
 * each frame until the window matches. The checker thread only wakes the loop and ends a change
 * that takes too long. All of them meet in Shared, under its mutex.
 */
#include "shell/visibility.h"

#include <SDL.h>
#include <spdlog/spdlog.h>

#include <mutex>
#include <thread>

#include "events/process_values.h"
#include "utils/crash.h"
#include "utils/threads.h"
#include "vk/platform/desktop_windows.h"
#include "window_bridge/viewport.h"

namespace vk::shell {
namespace {

using SteadyClock = std::chrono::steady_clock;

class SdlMainWindow final : public MainWindowOps {
 public:
  bool matches_target(bool hidden) override {
    auto native = bridge::native_window_of(events::main_window_handle());
    // Without a native window neither target matches, so a transition stays open until the
    // checker's time limit ends it.
    if (!native) return false;
    return platform::window_is_viewable(*native) != hidden;
  }

  void apply_hidden(bool hidden) override {
    SDL_Window* window = events::main_window_handle();
    if (!window) return;
    uint32_t flags = SDL_GetWindowFlags(window);
    if (hidden) {
      if (flags & SDL_WINDOW_SHOWN) SDL_HideWindow(window);
      return;
    }
    auto native = bridge::native_window_of(window);
    // The target is applied again in each frame, so a window already in view returns here and is
    // not raised over and over.
    if (native && platform::window_is_viewable(*native)) return;
    if (flags & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window);
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
  }
};

}  // namespace

MainWindowOps& main_window_ops() {
  static SdlMainWindow ops;
  return ops;
}

// Held by shared_ptr so that the detached checker can go on using it after the
// MainWindowVisibility is gone. The mutex guards t and transitions; the clock is set once, in the
// constructor.
struct MainWindowVisibility::Shared {
  // One transition as recorded; a copy is the snapshot that completion checks.
  struct Transition {
    VisibilityState state = VisibilityState::idle;
    uint64_t ui_frame_pass = 0;
    SteadyClock::time_point started_at{};
    uint64_t id = 0;
    uint64_t request_pass = 0;
    bool hidden = false;
    bool armed = false;  // its completion checker runs
    bool operator==(const Transition&) const = default;
    // A claim does not count as pending, which lets begin_change replace it with the transition it
    // announced.
    bool pending() const { return state == VisibilityState::requested || state == VisibilityState::ui_frame_drawn; }
  };

  Clock clock;
  mutable std::mutex mutex;
  Transition t;
  uint64_t transitions = 0;

  SteadyClock::time_point now() const { return clock ? clock() : SteadyClock::now(); }
};

MainWindowVisibility::MainWindowVisibility(Clock clock) : shared_(std::make_shared<Shared>()) {
  shared_->clock = std::move(clock);
}

bool MainWindowVisibility::begin_change(uint64_t frame_pass, bool hidden) {
  std::lock_guard lock(shared_->mutex);
  Shared& s = *shared_;
  if (s.t.pending()) return false;
  // The fields not named here return to their defaults, so a new transition starts unarmed and
  // cannot complete before start_completion_checker has run.
  s.t = Shared::Transition{.state = VisibilityState::requested,
                           .started_at = s.now(),
                           .id = ++s.transitions,
                           .request_pass = frame_pass,
                           .hidden = hidden};
  return true;
}

void MainWindowVisibility::start_completion_checker(std::shared_ptr<events::Waker> waker) {
  uint64_t transition = 0;
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->t.pending()) return;
    shared_->t.armed = true;
    // The id ties this thread to one transition: if 7 ends and 8 begins between two looks, the
    // thread for 7 sees the other id and leaves.
    transition = shared_->t.id;
  }
  if (waker) waker->wake();
  auto thread = threads::spawn("visibility-completion", [shared = shared_, waker, transition] {
    while (true) {
      std::this_thread::sleep_for(kCheckerPeriod);
      bool timed_out = false, hidden = false, ui_frame_drawn = false, done = false;
      {
        std::lock_guard lock(shared->mutex);
        auto& t = shared->t;
        // The limit is tested on whichever transition is recorded now, before the id is compared.
        if (t.pending() && shared->now() - t.started_at >= kSettleLimit) {
          timed_out = true;
          hidden = t.hidden;
          ui_frame_drawn = t.state == VisibilityState::ui_frame_drawn;
          t.state = VisibilityState::idle;
        }
        done = !t.pending() || t.id != transition;
      }
      if (timed_out) {
        spdlog::warn(
            "window visibility did not settle within 3 seconds; releasing controls for recovery hidden={} "
            "ui_frame_drawn={}",
            hidden, ui_frame_drawn);
      }
      // The wake also goes out on the last turn, so the loop runs once more after a time-out has
      // released the controls.
      if (waker) waker->wake();
      if (done) return;
    }
  });
  if (!thread) {
    // Without the checker a transition that never settles would lock the
    // controls for the rest of the run.
    crash::report_panic("could not start visibility completion checker");
    std::_Exit(101);
  }
  thread->detach();
}

bool MainWindowVisibility::claim() {
  // A lock held elsewhere is answered like a busy record: the caller drops its toggle instead of
  // waiting.
  std::unique_lock lock(shared_->mutex, std::try_to_lock);
  if (!lock.owns_lock() || shared_->t.state != VisibilityState::idle) return false;
  shared_->t.state = VisibilityState::claimed;
  return true;
}

void MainWindowVisibility::release() {
  std::lock_guard lock(shared_->mutex);
  // Only a claim is undone; a transition that has begun in the meantime keeps its state.
  if (shared_->t.state == VisibilityState::claimed) shared_->t.state = VisibilityState::idle;
}

void MainWindowVisibility::mark_ui_frame(uint64_t frame_pass) {
  std::lock_guard lock(shared_->mutex);
  auto& t = shared_->t;
  // Only the first frame after a show request is recorded, since the state then leaves requested.
  // A hide never enters ui_frame_drawn.
  if (t.state == VisibilityState::requested && !t.hidden) {
    t.state = VisibilityState::ui_frame_drawn;
    t.ui_frame_pass = frame_pass;
  }
}

void MainWindowVisibility::complete_if_settled(uint64_t frame_pass, MainWindowOps& window) {
  Shared& s = *shared_;
  // Reads the shared record, so call it only with the mutex held. The pass must be later than the
  // request's: a change begun in pass 10 is first applied in pass 11.
  auto open = [&] { return s.t.pending() && s.t.armed && frame_pass > s.t.request_pass; };
  bool hidden = false;
  {
    std::lock_guard lock(s.mutex);
    if (!open()) return;
    hidden = s.t.hidden;
  }
  // The target is applied again in every frame while the transition is open;
  // the window calls run outside the lock.
  window.apply_hidden(hidden);

  Shared::Transition snapshot;
  {
    std::lock_guard lock(s.mutex);
    // A hide needs no drawn frame; a show waits for the frame the UI drew
    // after the request, and then for a later pass.
    bool ready = s.t.hidden || (s.t.state == VisibilityState::ui_frame_drawn && frame_pass > s.t.ui_frame_pass);
    // For a show requested in pass 10 and drawn in pass 11, pass 12 is the first that can finish
    // it. The record is tested again because it was unlocked during the window calls.
    if (!open() || !ready) return;
    snapshot = s.t;
  }
  if (!window.matches_target(snapshot.hidden)) return;
  {
    std::lock_guard lock(s.mutex);
    // A transition recorded meanwhile is never completed by this snapshot.
    if (s.t != snapshot || !window.matches_target(snapshot.hidden)) return;
    s.t.state = VisibilityState::idle;
  }
  spdlog::debug("window visibility transition complete hidden={}", snapshot.hidden);
}

VisibilityState MainWindowVisibility::state() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->t.state;
}

std::shared_ptr<MainWindowVisibility> main_window_visibility() {
  // Never torn down: the checker and the toggle threads may outlive main.
  static auto* record = new std::shared_ptr<MainWindowVisibility>(std::make_shared<MainWindowVisibility>());
  return *record;
}

bool forward_control_request(const events::Sender<events::AppEvent>& control, MainWindowVisibility& visibility, events::AppEvent event) {
  // True covers a dropped event as well as a sent one; false means only that the channel refused
  // it. After a successful send the claim stays, and further toggles are dropped until the
  // receiver calls begin_change or release.
  if (!visibility.claim()) return true;
  if (!control.send(std::move(event))) {
    visibility.release();
    return false;
  }
  return true;
}

}  // namespace vk::shell
