// The one-time clean-up of what earlier versions left behind: the game's web
// cache and two leftover files go, then a marker says it is done. Run once
// per start in the first instance, before the configuration is loaded.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "utils/error.h"

namespace vk::desktop {

inline constexpr std::string_view kRecoveryMarker = "state/websocket_cleanup_2.2.6.done";
inline constexpr std::string_view kRecoveryMarkerText = "WebSocket bypass retired; hosts file left untouched";

struct RecoverySeams {
  std::function<bool()> game_running;
  std::function<Result<void>()> clear_web_cache;
};

// The game discovery and the game's web cache removal.
RecoverySeams system_recovery_seams();

// None when everything is done (now or before); else the text to log. The
// marker is written only when every step got through, so a failed start
// tries again next time.
std::optional<std::string> run_recovery_tasks(const std::filesystem::path& data_dir,
                                              const RecoverySeams& seams = system_recovery_seams());

}  // namespace vk::desktop
