// The main window's hide and show transitions. One process-wide record,
// shared by the UI thread, the threads that ask for a toggle (hotkey, tray)
// and a completion checker: a transition ends when the window really stands
// as asked (mapped or unmapped; a show also waits for a drawn frame), the
// checker keeps the loop awake meanwhile and gives the controls back after
// 3 seconds when the window never settles. While a transition or a toggle
// request is pending, further toggles are dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "events/app_event.h"
#include "events/channel.h"

struct SDL_Window;

namespace vk::shell {

enum class VisibilityState {
  idle,            // nothing pending
  claimed,         // a toggle request is on its way to the UI thread
  requested,       // a hide or show has begun
  ui_frame_drawn,  // a show has begun and the UI has drawn since
};

// What the transitions need of the main window.
class MainWindowOps {
 public:
  virtual ~MainWindowOps() = default;
  // The window stands as the target says: unmapped when hidden; mapped,
  // viewable and not minimised when shown.
  virtual bool matches_target(bool hidden) = 0;
  // Hides (unmaps) or shows (maps, restores and raises) the window.
  virtual void apply_hidden(bool hidden) = 0;
};

// The main window of main_window_handle(); does nothing (and matches no
// target) while there is none.
MainWindowOps& main_window_ops();

class MainWindowVisibility {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kSettleLimit{3};
  static constexpr std::chrono::milliseconds kCheckerPeriod{16};

  // The clock is replaceable for tests.
  explicit MainWindowVisibility(Clock clock = nullptr);

  // Records a hide or show that begins in this frame pass; false (nothing
  // changes) while another transition is pending.
  bool begin_change(uint64_t frame_pass, bool hidden);
  // Starts the thread that wakes the loop (through waker) until the pending
  // transition ends, and ends it after kSettleLimit. Nothing when none is pending.
  void start_completion_checker(std::shared_ptr<events::Waker> waker);

  // Before a toggle request is sent: true when nothing is pending (the record
  // is then claimed). Never waits for the lock.
  bool claim();
  // Gives a claim back (the request was not sent, or it changed nothing).
  void release();

  // The UI ran in this frame pass: a pending show has had its frame.
  void mark_ui_frame(uint64_t frame_pass);
  // Once per frame, before the event pump: re-applies the pending target and
  // ends the transition when the window stands as asked.
  void complete_if_settled(uint64_t frame_pass, MainWindowOps& window);

  VisibilityState state() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// The process-wide record, created on first use.
std::shared_ptr<MainWindowVisibility> main_window_visibility();

// The only way to send on the control channel: claims the record first and
// drops the event when that fails (then true). A failed send gives the claim
// back and returns false. The channel's waker wakes the loop.
bool forward_control_request(const events::Sender<events::AppEvent>& control, MainWindowVisibility& visibility, events::AppEvent event);

}  // namespace vk::shell
