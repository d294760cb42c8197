#include "desktop/recovery.h"

#include <system_error>

#include "game/game_control.h"
#include "game/game_discovery.h"
#include "utils/files.h"

namespace vk::desktop {
namespace fs = std::filesystem;

RecoverySeams system_recovery_seams() {
  return {[] { return game_discovery::is_rocket_league_running(); },
          [] { return game_control::game_web_cache_dir(); }};
}

std::optional<std::string> run_recovery_tasks(const fs::path& data_dir, const RecoverySeams& seams) {
  const fs::path marker = data_dir / kRecoveryMarker;
  std::error_code ec;
  if (fs::is_regular_file(marker, ec)) return std::nullopt;
  // The scheduled tasks of older versions exist only where Task Scheduler does: nothing to retire here.
  if (seams.game_running()) {
    return "WebSocket cache cleanup will run at the next Vostel start with Rocket League closed.";
  }
  if (auto cleared = seams.clear_web_cache(); !cleared) return cleared.error().message;
  for (const char* leftover : {"state/proxy_session.dirty", "rank_spoofer_frames.log"}) {
    ec.clear();
    // A missing file is already gone; a folder of that name is not ours to remove.
    if (fs::symlink_status(data_dir / leftover, ec).type() == fs::file_type::not_found) continue;
    if (!fs::remove(data_dir / leftover, ec) && ec) return ec.message();
  }
  ec.clear();
  fs::create_directories(marker.parent_path(), ec);
  if (ec) return ec.message();
  if (auto written = files::write_whole(marker, kRecoveryMarkerText); !written) return written.error().message;
  return std::nullopt;
}

}  // namespace vk::desktop
