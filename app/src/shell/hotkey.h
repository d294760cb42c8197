// The menu-toggle hotkey: the key names it accepts, the state the UI thread
// shares with its watcher, and the "hotkey-listener" thread that reads the
// key's state after every key change (every 10 ms where the display cannot
// report changes) and asks for a toggle of the main window on each press,
// also while another program (the game) has the keyboard focus.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "events/app_event.h"
#include "events/channel.h"
#include "shell/visibility.h"

namespace vk::shell {

struct HotkeyState {
  mutable std::shared_mutex mutex;
  // The accepted key name, trimmed and lower-cased; none until one is accepted.
  std::optional<std::string> key;
  // Ends the watcher at the start of its next pass.
  std::atomic<bool> stop{false};
  // Set by a running watcher (under the mutex): wakes it, so a new key is
  // followed at once.
  std::function<void()> wake_watcher;

  std::optional<std::string> current_key() const;
};

std::shared_ptr<HotkeyState> new_hotkey_state();

// The virtual-key code of an accepted key name (already trimmed and
// lower-cased); none for every other text.
std::optional<uint32_t> hotkey_virtual_key(std::string_view name);

// Trims and lower-cases the text; an accepted name replaces the state's key
// (a running watcher follows within one pass). Otherwise logs "cannot map
// '{}' to a hotkey" with the text as given, keeps the key and returns false.
bool parse_hotkey_text(HotkeyState& state, std::string_view text);

// What the watcher reads of the keyboard, on the watcher's thread.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // The key with this virtual-key code is held now.
  virtual bool is_down(uint32_t virtual_key) = 0;
  // Returns when a key may have changed, at the latest after at_most: the
  // pause between two passes of the watcher. False when surely no key
  // changed, so the pass need not read the keyboard.
  virtual bool wait(std::chrono::milliseconds at_most) = 0;
  // Ends a wait in progress, or the next one, at once; from any thread.
  virtual void interrupt() {}
};

// Opens the key source on the watcher's thread.
using KeySourceFactory = std::function<std::unique_ptr<KeySource>()>;

// The keyboard of the default display; without a display no key is ever down.
std::unique_ptr<KeySource> display_key_source();

// The longest pause between two passes when the keyboard reports its
// changes (a new key name wakes the watcher at once): a stop is noticed
// within it.
inline constexpr std::chrono::milliseconds kHotkeyLongestPause{5000};

// Starts the watcher with the control channel's sender and the visibility
// record its requests claim. When the thread cannot start, there is simply
// no watcher. The thread is never joined; it ends once the state's stop is set.
void spawn_hotkey_listener(std::shared_ptr<HotkeyState> state, events::Sender<events::AppEvent> control,
                           std::shared_ptr<MainWindowVisibility> visibility,
                           KeySourceFactory open_keys = display_key_source);

}  // namespace vk::shell
