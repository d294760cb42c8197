// The game commands plugins may send: each checks its arguments and builds
// the WsCommand the game expects, or says what is wrong in the words plugins
// see.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "stats/websocket.h"
#include "utils/error.h"

namespace vk::stats {

// "ChangePOV": focus "Ball" or a player's shortcut number, and one of the
// camera perspectives (case as the game spells them); either may be left out.
Result<WsCommand> change_pov_command(const std::optional<std::string>& focus,
                                     const std::optional<std::string>& perspective);

// "LoadReplay": the file name wins over the path; empty texts count as absent.
Result<WsCommand> load_replay_command(const std::optional<std::string>& file_name,
                                      const std::optional<std::string>& path);

// "SeekReplay": the frame wins over the time; an infinite time is sent as null.
Result<WsCommand> seek_replay_command(std::optional<std::int64_t> frame, std::optional<double> time_seconds);

// "SetGameSpeed": 0 or more; infinity is sent as null.
Result<WsCommand> set_game_speed_command(double speed);

WsCommand set_hud_visibility_command(bool visible);
WsCommand set_match_paused_command(bool paused);

}  // namespace vk::stats
