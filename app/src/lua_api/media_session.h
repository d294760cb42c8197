// What the system's media player is playing, for plugins: one worker thread
// ("media-session", started on first use, never joined) polls the player
// every 750 ms while the game runs and publishes one snapshot and the cover
// image; the Lua side only copies them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <functional>

#include "utils/error.h"

namespace vk::lua_api {

struct MediaSnapshot {
  std::string title;  // never empty
  std::string artist;
  std::string album;
  std::string album_artist;
  std::string app;
  std::string status;  // "closed", "opened", "changing", "stopped", "playing", "paused"
  int64_t position_ms = 0;
  int64_t duration_ms = 0;
  int64_t updated_unix_ms = 0;
  uint64_t thumb_rev = 0;
};

// One reading of the current player, as a source gives it.
struct MediaReading {
  std::string title;
  std::string artist;
  std::string album;
  std::string album_artist;
  std::string app;
  std::string status = "closed";
  int64_t position_ms = 0;
  int64_t duration_ms = 0;
  int64_t updated_unix_ms = 0;
  // Where the cover is; empty when the player names none.
  std::string art_url;
};

// Where readings come from: the session bus in the program, a test's own bus
// in tests.
class MediaSource {
 public:
  virtual ~MediaSource() = default;
  // Reaches the player registry; the error names why it cannot.
  virtual Result<void> connect() = 0;
  // The current player's reading; none when no player is there.
  virtual std::optional<MediaReading> current() = 0;
};

// The published state, shared by the worker and the Lua functions.
class MediaSessionState {
 public:
  std::optional<MediaSnapshot> snapshot() const;
  std::shared_ptr<const std::string> thumbnail() const;
  void publish(std::optional<MediaSnapshot> snapshot, std::shared_ptr<const std::string> thumbnail);

 private:
  mutable std::mutex mutex_;
  std::optional<MediaSnapshot> snapshot_;
  std::shared_ptr<const std::string> thumbnail_;
};

inline constexpr size_t kMaxCoverBytes = size_t{16} << 20;

// The cover's bytes from a "file://" or "https://" URL, at most 16 MiB
// (a larger one is not read); none for other schemes and any failure.
std::optional<std::string> read_cover(std::string_view url);

// A non-square image cut to its centred square and encoded as PNG; a square
// image, or bytes that do not decode, come back as they are.
std::string square_cover(std::string bytes);

// The worker's state across polls; the test drives polls itself.
class MediaPoller {
 public:
  using CoverReader = std::function<std::optional<std::string>(std::string_view url)>;
  MediaPoller(MediaSource& source, std::function<bool()> game_running, MediaSessionState& state,
              CoverReader cover_reader = read_cover);
  void poll();

 private:
  enum class CoverMode { none, keep, replace };
  MediaSource& source_;
  std::function<bool()> game_running_;
  MediaSessionState& state_;
  CoverReader read_cover_;
  std::string key_;
  uint32_t unchanged_ = 0;
  uint64_t cover_hash_ = 0;
  uint64_t revision_ = 0;
};

// The process-wide state; the first call starts the worker.
MediaSessionState& media_session_state();
std::optional<MediaSnapshot> media_session_snapshot();
std::shared_ptr<const std::string> media_session_thumbnail();

}  // namespace vk::lua_api
