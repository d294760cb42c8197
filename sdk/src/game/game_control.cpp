/*
 * Finds, kills and launches the game by working on process lists and store launch addresses.
 * Listing, signalling and sleeping go through a ProcessSeam copied from one mutex-guarded slot,
 * while the zombie test reads /proc directly. A restart runs in a fixed order: kill, wait until no
 * live game is listed, then pass the address to the URL opener.
 */
#include "game/game_control.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "game/game_discovery.h"
#include "game/game_prefix.h"
#include "utils/files.h"
#include "utils/text.h"
#include "vk/platform/shell_open.h"

namespace vk::game_control {
namespace fs = std::filesystem;

namespace {

std::mutex& seam_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<ProcessSeam>& test_seam() {
  static std::optional<ProcessSeam> seam;
  return seam;
}

// Returns a copy, so the lock is not held while a caller lists processes or sleeps between checks.
ProcessSeam current_seam() {
  std::lock_guard lock(seam_mutex());
  return test_seam() ? *test_seam() : system_process_seam();
}

bool is_game(const processes::ProcessEntry& entry) { return text::iequals_ascii(entry.name, kGameProcessName); }

bool game_alive(const ProcessSeam& seam) {
  for (const auto& entry : seam.list()) {
    if (is_game(entry) && !process_is_zombie(entry.pid)) return true;
  }
  return false;
}

// Checks the name as well as the id, so a different program that has taken over the pid does not
// count as the surviving game.
bool pid_alive(const ProcessSeam& seam, std::uint32_t pid) {
  for (const auto& entry : seam.list()) {
    if (entry.pid == pid && is_game(entry) && !process_is_zombie(pid)) return true;
  }
  return false;
}

}  // namespace

ProcessSeam system_process_seam() {
  ProcessSeam seam;
  seam.list = [] { return processes::list_processes(); };
  seam.kill = [](std::uint32_t pid) { return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0 ? 0 : errno; };
  seam.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
  return seam;
}

void use_process_seam(std::optional<ProcessSeam> seam) {
  std::lock_guard lock(seam_mutex());
  test_seam() = std::move(seam);
}

bool process_is_zombie(std::uint32_t pid) {
  int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[512];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return false;
  // "pid (comm) S ...": comm may hold blanks and parentheses, so the state
  // follows the last ")".
  std::string_view stat(buf, static_cast<size_t>(n));
  size_t close = stat.rfind(')');
  // In "7 (x) Z 1" the last ")" is at index 4 and the state at index 6. Text cut off before the
  // state counts as not a zombie.
  if (close == std::string_view::npos || close + 2 >= stat.size()) return false;
  return stat[close + 2] == 'Z';
}

bool game_process_alive() { return game_alive(current_seam()); }

bool rocket_league_running() {
  for (const auto& entry : current_seam().list()) {
    // This name test is wider than is_game: "RocketLeagueHelper.exe" counts as running here, yet
    // kill_rocket_league leaves it alone.
    if (game_discovery::is_game_process_name(entry.name) && !process_is_zombie(entry.pid)) return true;
  }
  return false;
}

Result<void> kill_rocket_league() {
  ProcessSeam seam = current_seam();
  std::optional<std::string> failure;
  for (const auto& entry : seam.list()) {
    if (!is_game(entry) || process_is_zombie(entry.pid)) continue;
    int err = seam.kill(entry.pid);
    // ESRCH means the process ended between the listing and the signal, which is the wanted
    // outcome.
    if (err == 0 || err == ESRCH) continue;
    // Denied: an error only while that game process still lives.
    if (pid_alive(seam, entry.pid) && !failure) failure = files::errno_text(err);
  }
  if (failure) return fail(*failure);
  return {};
}

std::string_view launch_uri_for(std::string_view game_path) {
  std::string lower = text::ascii_lower(game_path);
  for (std::string_view mark : {"steamapps", "steam\\common", "steam/library"}) {
    if (lower.find(mark) != std::string::npos) return kSteamUri;
  }
  return kEpicUri;
}

Result<void> launch_rocket_league(std::string_view game_path) {
  if (auto opened = platform::open_with_default_handler(launch_uri_for(game_path)); !opened) {
    return fail(opened.error());
  }
  return {};
}

Result<void> restart_rocket_league(std::string_view game_path) {
  ProcessSeam seam = current_seam();
  (void)kill_rocket_league();
  // A successful SIGKILL does not mean the process has already gone, hence the wait. The pauses
  // add up to at most 60 * 250 ms = 15 s, after which the launch goes ahead even if the game is
  // still listed.
  for (int check = 0; check < kRestartChecks && game_alive(seam); ++check) seam.sleep(kRestartCheckPause);
  return launch_rocket_league(game_path);
}

fs::path game_web_cache_path(const fs::path& documents) {
  return documents / "My Games" / "Rocket League" / "TAGame" / "Cache" / "WebCache";
}

Result<void> game_web_cache_dir() {
  auto documents = game_prefix::documents_dir();
  if (!documents) return fail("Documents folder is unavailable");
  std::error_code ec;
  fs::remove_all(game_web_cache_path(*documents), ec);
  // A failed removal can leave the folder partly deleted.
  if (ec && ec != std::errc::no_such_file_or_directory) return fail(ec.message());
  return {};
}

}  // namespace vk::game_control
