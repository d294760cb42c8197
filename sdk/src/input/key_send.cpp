/*
 * Sends key taps and typed text through a KeyInjector, with a short pause after each key event.
 * Names become codes through key_name_to_vk, while typed characters are looked up by the injector
 * itself. A null injector is accepted throughout: the calls run and send nothing.
 */
#include "input/key_send.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <memory>
#include <thread>

#include "input/key_names.h"
#include "utils/logging.h"
#include "utils/text.h"
#include "vk/platform/key_input.h"

namespace vk::input {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kShift = 0x10;

void pause() { std::this_thread::sleep_for(1ms); }

void tap_code(uint32_t code, platform::KeyInjector* out) {
  if (!out) return;
  out->send_key(code, true);
  pause();
  out->send_key(code, false);
  pause();
}

}  // namespace

platform::KeyInjector* system_injector() {
  // A failed open is kept as well: that thread gets null from then on without another try. The
  // injector is destroyed with its thread, so the pointer must not outlive it.
  thread_local std::unique_ptr<platform::KeyInjector> injector = [] {
    auto opened = platform::KeyInjector::open();
    static std::atomic<bool> warned{false};
    if (!opened && !warned.exchange(true)) {
      logging::target("vostel_sdk::input")->warn("no display to send keys to; key input is disabled");
    }
    return opened;
  }();
  return injector.get();
}

bool send_key_tap(std::string_view name, platform::KeyInjector* out) {
  auto code = key_name_to_vk(name);
  if (!code) return false;
  tap_code(*code, out);
  // True means the name has a code, even when out is null.
  return true;
}

void send_key_tap_code(uint16_t code, platform::KeyInjector* out) { tap_code(code, out); }

bool type_text_into_game(std::string_view text, const std::function<bool()>& focused, platform::KeyInjector* out) {
  for (size_t i = 0; i < text.size();) {
    const char32_t c = text::utf8_next(text, i);
    // One UTF-16 unit at a time: a character beyond the basic plane is two
    // surrogate units, which no key types.
    const bool pair = c > 0xFFFF;
    for (int unit = 0; unit < (pair ? 2 : 1); ++unit) {
      if (!focused()) return false;
      if (pair || !out) continue;
      auto key = out->key_for_char(c);
      if (!key) continue;
      // Nothing returns between here and Shift up, so losing focus halfway cannot leave Shift
      // held.
      if (key->shift) {
        out->send_key(kShift, true);
        pause();
      }
      out->send_char_key(key->key, true);
      pause();
      out->send_char_key(key->key, false);
      pause();
      if (key->shift) {
        out->send_key(kShift, false);
        pause();
      }
    }
  }
  return true;
}

}  // namespace vk::input
