/*
 * Turns key names into virtual-key codes and watches the chosen key on a detached thread, asking
 * for a window toggle whenever it goes down. An accepted name goes into the shared HotkeyState
 * under its mutex, followed by a call of wake_watcher; the watcher copies the name out on each
 * pass, asks its KeySource whether the key is held, then pauses in wait. The watcher owns that
 * source, and other threads reach it through wake_watcher.
 */
#include "shell/hotkey.h"

#include <spdlog/spdlog.h>

#include <mutex>
#include <thread>

#include "utils/text.h"
#include "utils/threads.h"
#include "vk/platform/key_state.h"

namespace vk::shell {
namespace {

struct NamedKey {
  std::string_view name;
  uint32_t code;
};

constexpr NamedKey kNamedKeys[] = {
    {";", 0xBA},      {"=", 0xBB},     {",", 0xBC},      {"-", 0xBD},         {".", 0xBE},       {"/", 0xBF},
    {"`", 0xC0},      {"[", 0xDB},     {"\\", 0xDC},     {"]", 0xDD},         {"'", 0xDE},       {"left", 0x25},
    {"up", 0x26},     {"right", 0x27}, {"down", 0x28},   {"backspace", 0x08}, {"tab", 0x09},     {"enter", 0x0D},
    {"return", 0x0D}, {"esc", 0x1B},   {"escape", 0x1B}, {"space", 0x20},     {"page up", 0x21}, {"page down", 0x22},
    {"end", 0x23},    {"home", 0x24},  {"insert", 0x2D}, {"delete", 0x2E},
};

}  // namespace

std::optional<std::string> HotkeyState::current_key() const {
  std::shared_lock lock(mutex);
  return key;
}

std::shared_ptr<HotkeyState> new_hotkey_state() { return std::make_shared<HotkeyState>(); }

// Expects a lower-case name: "a" gives 0x41, while "A" gives none. A lone "f" is settled as a
// letter before the function-key test, and punctuation falls through to the table.
std::optional<uint32_t> hotkey_virtual_key(std::string_view name) {
  if (name.size() == 1) {
    char c = name[0];
    if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a' + 'A');
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c);
  }
  if (name.starts_with('f')) {
    for (uint32_t n = 1; n <= 12; ++n) {
      // Comparing with the number's own text keeps out "f01" and "f13"; "f5" gives 0x70 + 5 - 1 =
      // 0x74.
      if (name.substr(1) == std::to_string(n)) return 0x70 + n - 1;
    }
  }
  for (const auto& k : kNamedKeys) {
    if (k.name == name) return k.code;
  }
  return std::nullopt;
}

bool parse_hotkey_text(HotkeyState& state, std::string_view text) {
  std::string name = text::lower_for_ascii_match(text::trim(text));
  if (!hotkey_virtual_key(name)) {
    spdlog::warn("cannot map '{}' to a hotkey", text);
    return false;
  }
  std::unique_lock lock(state.mutex);
  state.key = std::move(name);
  // Called with the mutex held, so the watcher cannot clear the callback meanwhile; its next
  // current_key waits until this lock is released and then sees the new name.
  if (state.wake_watcher) state.wake_watcher();
  return true;
}

std::unique_ptr<KeySource> display_key_source() {
  class DisplayKeys final : public KeySource {
   public:
    bool is_down(uint32_t code) override { return keyboard_ && keyboard_->is_down(code); }
    bool wait(std::chrono::milliseconds at_most) override {
      if (keyboard_) return keyboard_->wait_for_change(at_most);
      std::this_thread::sleep_for(at_most);
      return false;  // without a display no key is ever down
    }
    void interrupt() override {
      if (keyboard_) keyboard_->interrupt();
    }

   private:
    std::unique_ptr<platform::KeyboardState> keyboard_ = platform::KeyboardState::open();
  };
  return std::make_unique<DisplayKeys>();
}

void spawn_hotkey_listener(std::shared_ptr<HotkeyState> state, events::Sender<events::AppEvent> control,
                           std::shared_ptr<MainWindowVisibility> visibility, KeySourceFactory open_keys) {
  auto body = [state = std::move(state), control = std::move(control), visibility = std::move(visibility),
               open_keys = std::move(open_keys)] {
    std::unique_ptr<KeySource> keys = open_keys();
    {
      std::unique_lock lock(state->mutex);
      // The callback holds a bare pointer into keys, so it has to be cleared before keys is
      // destroyed at the end of this body.
      state->wake_watcher = [source = keys.get()] { source->interrupt(); };
    }
    std::optional<std::string> previous;
    bool was_down = false;
    bool key_changed = true;  // the keyboard is read on the first pass
    auto down = [&](const std::string& name) {
      auto code = hotkey_virtual_key(name);
      return code && keys->is_down(*code);
    };
    while (!state->stop.load()) {
      std::optional<std::string> key = state->current_key();
      if (!key) {
        was_down = false;
        previous.reset();
      } else if (key == previous) {
        // The pauses of a keyboard that reports its changes mostly end
        // without one: asking the display then would only cost.
        if (key_changed) {
          bool now_down = down(*key);
          // Only the change from up to down counts, so a key held over several passes asks for one
          // toggle.
          if (now_down && !was_down) forward_control_request(control, *visibility, ev::ToggleVisibility{});
          was_down = now_down;
        }
      } else {
        // A key held while the name changes is no press.
        previous = key;
        was_down = down(*key);
      }
      // A wake for a new name need not return true, since a name that differs from previous is
      // read regardless.
      key_changed = keys->wait(kHotkeyLongestPause);
    }
    // Taking the mutex waits out a parse_hotkey_text that is using the callback; the lock is
    // released before keys is destroyed.
    std::unique_lock lock(state->mutex);
    state->wake_watcher = nullptr;
  };
  if (auto thread = threads::spawn("hotkey-listener", std::move(body))) thread->detach();
}

}  // namespace vk::shell
