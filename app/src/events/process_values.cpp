/*
 * Keeps the main window pointer and several process-wide flags in atomics, so threads can share
 * them without a lock. Each flag lives in a function-local static, which is initialised once even
 * when threads race to the first call.
 */
#include "events/process_values.h"

#include <algorithm>

namespace vk::events {
namespace {

std::atomic<SDL_Window*> g_main_window{nullptr};

}  // namespace

bool safe_rendering_in(std::span<const std::string> args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--safe-rendering"; });
}

void set_main_window_handle(SDL_Window* window) {
  // The exchange succeeds only while the stored pointer is null, so the first non-null window
  // stays.
  SDL_Window* expected = nullptr;
  g_main_window.compare_exchange_strong(expected, window);
}

SDL_Window* main_window_handle() { return g_main_window.load(); }

std::atomic<bool>& main_window_hidden() {
  static std::atomic<bool> hidden{false};
  return hidden;
}

std::atomic<bool>& focus_handback_pending() {
  static std::atomic<bool> pending{false};
  return pending;
}

std::atomic<bool>& webview_runtime_found() {
  static std::atomic<bool> found{false};
  return found;
}

std::atomic<bool>& overlay_draw_on_own_focus() {
  static std::atomic<bool> allowed{true};
  return allowed;
}

std::atomic<bool>& overlays_shown() {
  static std::atomic<bool> shown{false};
  return shown;
}

}  // namespace vk::events
