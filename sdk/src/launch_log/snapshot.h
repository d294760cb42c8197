// The Launch.log snapshot: who plays, which build of the game runs and what
// is being played now, read from the game's log in one go, with a look at
// whether the game runs and whether its local Stats API answers. Blocks the
// calling thread (file, the publisher's configuration, the socket probe);
// never fails: every problem shows as absent fields.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "launch_log/parser.h"

namespace vk::launch_log {

struct LaunchLogInfo {
  LaunchSession session;
  std::optional<LaunchGame> game;
  std::optional<std::string> build_id;
  std::optional<std::string> log_path;
  double parse_time = 0.0;  // Unix seconds; 0.0 when the log is missing
  bool stats_api_available = false;

  bool operator==(const LaunchLogInfo&) const = default;
};

// The game's Stats API port.
inline constexpr std::uint16_t kStatsApiPort = 49123;

struct SnapshotOptions {
  std::optional<std::filesystem::path> path;  // none: launch_log_path()
  // Whether to wait for a live match on the Stats API, or only try to connect.
  bool probe = true;
  std::string environment = "INT";
  // Whether the game runs; none asks the process list.
  std::function<bool()> game_running;
  std::uint16_t stats_api_port = kStatsApiPort;
  // The pause before the log is read again when the game lacked its map and server.
  std::chrono::milliseconds retry_delay{1000};
};

// "<Documents>/My Games/Rocket League/TAGame/Logs/Launch.log", under "." when
// no Documents folder is known. Whether it exists is not checked.
std::filesystem::path launch_log_path();

// The primary id of the default log; none when it cannot be read.
std::optional<std::string> read_launch_log_session();

LaunchLogInfo launch_log_snapshot(const SnapshotOptions& options);
LaunchLogInfo launch_log_snapshot(std::optional<std::filesystem::path> path, bool probe, std::string_view environment);

struct StatsApiProbe {
  bool connected = false;
  bool live = false;
};

// Connects to 127.0.0.1:port. Without probe_match only the connection counts;
// with it, asks for the event stream and reads for up to 3 seconds until an
// event says whether a match is live.
StatsApiProbe probe_stats_api(std::uint16_t port, bool probe_match);

}  // namespace vk::launch_log
