#include "save_file/action_bindings_cache.h"

#include <chrono>

#include "game/processes.h"
#include "input/controller_monitor.h"
#include "input/key_capture.h"
#include "save_file/action_bindings.h"
#include "utils/background_cache.h"

namespace vk::save_file {
namespace {

constexpr std::chrono::milliseconds kInterval{2000};
constexpr std::chrono::milliseconds kSharedScanAge{750};

const BackgroundCache<ActionBindingsState>& bindings_cache() {
  // Lives as long as the process; its worker is never stopped.
  static const auto* cache = new BackgroundCache<ActionBindingsState>(
      "rl-action-bindings", kInterval, ActionBindingsState{},
      [state = ActionBindingsState{}](bool force) mutable -> std::optional<ActionBindingsState> {
        // Finding the save and the settings asks for the game's process
        // several times; the focus cache's last scan answers them all.
        processes::SharedScans shared(kSharedScanAge);
        if (!load_action_bindings(state, force)) return std::nullopt;
        return state;
      });
  return *cache;
}

}  // namespace

void start_input_background_workers() {
  input::spawn_controller_monitor();
  bindings_cache();
}

std::vector<std::string> cached_action_bindings(std::string_view action) {
  const auto snapshot = bindings_cache().snapshot();
  auto found = snapshot->bindings.find(input::normalize_action_name(action));
  return found == snapshot->bindings.end() ? std::vector<std::string>{} : found->second;
}

bool action_binding_pressed(std::string_view action, input::InputSources& in) {
  for (const auto& key : cached_action_bindings(action)) {
    if (input::is_key_name_pressed(key, in)) return true;
  }
  return false;
}

std::string chat_channel_key(std::string_view channel) {
  const auto snapshot = bindings_cache().snapshot();
  if (auto found = snapshot->chat_keys.find(std::string(channel)); found != snapshot->chat_keys.end()) {
    return found->second;
  }
  if (channel == "team") return "y";
  if (channel == "party") return "u";
  return "t";
}

void refresh_action_bindings() { bindings_cache().request_refresh(); }

double cached_ui_scale() { return bindings_cache().snapshot()->ui_scale; }

}  // namespace vk::save_file
