/*
 * Gathers one picture of the game: it reads the log, gets playlist titles for the build named
 * there, parses the session, checks the process and the Stats API, and then decides whether to
 * parse a game. The probe sends the stats client's request over loopback and searches the replies
 * for event names. The session is reported whether or not the game runs, while the game needs a
 * running process and, with probing on, a live match.
 */
#include "launch_log/snapshot.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "game/game_discovery.h"
#include "game/game_prefix.h"
#include "launch_log/patterns.h"
#include "net/loopback.h"
#include "net/psynet.h"
#include "stats/client.h"
#include "utils/files.h"
#include "utils/text.h"
#include "utils/unix_time.h"

namespace vk::launch_log {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed connection
    // into an error return instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The first of these found in what the stream sent so far decides; an update
// wins over an end in the same chunk.
struct Marker {
  std::string_view text;
  bool live;
};
// Rank in this table decides, not position in the stream: if "RoundStarted" and "MatchEnded" have
// both arrived, the end is met first and the match is not live.
constexpr std::array<Marker, 8> kMarkers{{
    {R"("UpdateState")", true},
    {R"("event":"UpdateState")", true},
    {R"("MatchEnded")", false},
    {R"("event":"MatchEnded")", false},
    {R"("MatchDestroyed")", false},
    {R"("event":"MatchDestroyed")", false},
    {R"("RoundStarted")", true},
    {R"("event":"RoundStarted")", true},
}};

std::optional<std::string> read_text(const fs::path& path) {
  auto bytes = files::read_all(path);
  if (!bytes) return std::nullopt;
  // Broken bytes are replaced because the patterns are matched as UTF-8.
  return text::utf8_lossy(*bytes);
}

}  // namespace

StatsApiProbe probe_stats_api(std::uint16_t port, bool probe_match) {
  if (!probe_match) return {loopback::connect(port, std::chrono::seconds(1)).has_value(), false};
  auto sock = loopback::connect(port, std::chrono::seconds(2));
  if (!sock) return {};
  // A request that cannot be sent counts as not connected, unlike a connection that fails later
  // while reading.
  if (!write_all(sock->fd(), stats::StatsClient::kRequest)) return {};
  // Each recv gives up after 250 ms so that the loop can look at the deadline; a silent peer would
  // otherwise block it for good. The wait can overrun the 3 seconds by about one such period.
  timeval tv{0, 250000};
  ::setsockopt(sock->fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

  auto deadline = Clock::now() + std::chrono::seconds(3);
  std::vector<char> buffer(65536);
  // Markers are ASCII, which replacing broken UTF-8 never touches, so the raw
  // bytes are searched; the whole accumulation, so a marker split over reads counts.
  std::string seen;
  while (Clock::now() < deadline) {
    ssize_t n = ::recv(sock->fd(), buffer.data(), buffer.size(), 0);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return {true, false};
    }
    if (n == 0) return {true, false};
    seen.append(buffer.data(), static_cast<size_t>(n));
    for (const auto& marker : kMarkers) {
      if (seen.find(marker.text) != std::string::npos) return {true, marker.live};
    }
  }
  return {true, false};
}

fs::path launch_log_path() {
  fs::path base = game_prefix::documents_dir().value_or(fs::path("."));
  return base / "My Games" / "Rocket League" / "TAGame" / "Logs" / "Launch.log";
}

std::optional<std::string> read_launch_log_session() {
  auto text = read_text(launch_log_path());
  if (!text) return std::nullopt;
  return parse_launch_log_session(*text);
}

LaunchLogInfo launch_log_snapshot(const SnapshotOptions& options) {
  LaunchLogInfo info;
  fs::path path = options.path.value_or(launch_log_path());
  // Set before the existence check, so a missing log still reports where it was looked for.
  info.log_path = text::utf8_lossy(path.string());
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return info;

  // A file that exists but cannot be read goes on as empty text, which leaves the log's fields
  // absent while the process and API checks still run.
  std::string first_text = read_text(path).value_or("");
  info.build_id = first_capture_text(LogPattern::BuildId, first_text);
  psynet::PlaylistTitles titles;
  if (info.build_id) {
    titles = psynet::playlist_settings_from_config(psynet::psynet_fetch_config(*info.build_id, options.environment));
  }
  info.session = launch_session_from_text(first_text);

  bool running = options.game_running ? options.game_running() : game_discovery::is_rocket_league_running();
  StatsApiProbe probe = probe_stats_api(options.stats_api_port, options.probe);

  // With probing off, live is false by construction, so a running game is enough.
  if (running && (!options.probe || probe.live)) {
    info.game = parse_launch_log_game(first_text, options.probe, titles);
    // At the start of a match the log may lag behind the Stats API: look once more.
    if (options.probe && !info.game->map_name && !info.game->server_ip) {
      std::this_thread::sleep_for(options.retry_delay);
      // Parses again only if the text changed. The session and build id stay those of the first
      // reading.
      if (auto again = read_text(path); again && *again != first_text) {
        info.game = parse_launch_log_game(*again, true, titles);
      }
    }
  }
  // Cleared only now because the id was needed for the titles; a log left by a closed game names
  // no running build.
  if (!running) info.build_id.reset();
  info.parse_time = unix_now_seconds();
  info.stats_api_available = probe.connected;
  return info;
}

LaunchLogInfo launch_log_snapshot(std::optional<fs::path> path, bool probe, std::string_view environment) {
  // The options not set here keep their defaults: the process list, the standard port and a
  // one-second retry pause.
  SnapshotOptions options;
  options.path = std::move(path);
  options.probe = probe;
  options.environment = std::string(environment);
  return launch_log_snapshot(options);
}

}  // namespace vk::launch_log
