#include "events/process_values.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace vk::events {
namespace {

// The arguments as the kernel holds them: bytes, whatever their encoding.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::atomic<SDL_Window*> g_main_window{nullptr};

}  // namespace

bool safe_rendering_in(std::span<const std::string> args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--safe-rendering"; });
}

bool safe_rendering() {
  static const bool value = [] {
    auto args = own_arguments();
    return safe_rendering_in(args);
  }();
  return value;
}

void set_main_window_handle(SDL_Window* window) {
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

}  // namespace vk::events
