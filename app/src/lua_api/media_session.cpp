/*
 * A background worker asks a media source for its current reading and publishes it with the cover
 * for other threads to read. Control runs from run_worker, which first waits until the source
 * connects, to MediaPoller::poll, which picks whether to read the cover and then calls
 * MediaSessionState::publish. A cover passes through read_cover and square_cover before it is
 * published. The mutex in MediaSessionState guards what threads share; the poller's own fields
 * belong to the thread that polls.
 */
#include "lua_api/media_session.h"

#include <SDL.h>
#include <SDL_image.h>

#include <chrono>
#include <limits>
#include <thread>
#include <utility>

#include <spdlog/spdlog.h>

#include "lua_api/mpris_source.h"
#include "game/game_discovery.h"
#include "net/http_client.h"
#include "ui/checked_image.h"
#include "utils/files.h"
#include "utils/logging.h"
#include "utils/text.h"
#include "utils/threads.h"

namespace vk::lua_api {
namespace {

using namespace std::chrono_literals;

// Reads of one track: every poll for its first 40 polls, then every fifth.
constexpr uint32_t kEveryPollReads = 40;
constexpr uint32_t kLaterReadEvery = 5;

// Order-dependent hash whose multiplication wraps on purpose. Bytes are taken as unsigned so that
// values above 0x7f do not sign-extend into the high bits. Equal hashes are taken to mean an equal
// cover.
uint64_t content_hash(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One pass, so "%20" becomes 2 * 16 + 0 = 32, a space, and "%2520" becomes "%20". A '%' without
// two hex digits after it is kept as it stands.
std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Skips the two digits; the loop's own step passes the '%'.
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::optional<std::string> read_file_cover(std::string_view rest) {
  // "file:///path" or "file://localhost/path"; a path must be absolute.
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  auto bytes = files::read_all(percent_decoded(rest.substr(slash)), kMaxCoverBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::string> fetch_https_cover(std::string_view url) {
  http::Request request;
  request.url = std::string(url);
  request.timeout = 5s;
  // One byte more than allowed tells an over-long cover from one at the limit.
  request.max_body = kMaxCoverBytes + 1;
  auto response = http::http_request(request);
  if (!response || response->status < 200 || response->status > 299 || response->body_error) return std::nullopt;
  if (response->body.size() > kMaxCoverBytes) return std::nullopt;
  return std::move(response->body);
}

using ui::Surface;

// An SDL stream that appends what is written to a string.
SDL_RWops* string_writer(std::string& out) {
  // The stream keeps a pointer to `out`, so the string must outlive it. It serves sequential
  // writing only: size and seek report failure, and read gives nothing.
  SDL_RWops* rw = SDL_AllocRW();
  if (!rw) return nullptr;
  rw->type = SDL_RWOPS_UNKNOWN;
  rw->hidden.unknown.data1 = &out;
  rw->size = [](SDL_RWops*) -> Sint64 { return -1; };
  rw->seek = [](SDL_RWops*, Sint64, int) -> Sint64 { return -1; };
  rw->read = [](SDL_RWops*, void*, size_t, size_t) -> size_t { return 0; };
  rw->write = [](SDL_RWops* self, const void* data, size_t size, size_t count) -> size_t {
    auto* target = static_cast<std::string*>(self->hidden.unknown.data1);
    target->append(static_cast<const char*>(data), size * count);
    // SDL expects the number of objects written, not bytes; a smaller number would mean a failed
    // write.
    return count;
  };
  rw->close = [](SDL_RWops* self) -> int {
    SDL_FreeRW(self);
    return 0;
  };
  return rw;
}

void run_worker() {
  MprisSource source;
  while (true) {
    auto connected = source.connect();
    if (connected) break;
    spdlog::warn("media session manager unavailable: {}", connected.error().message);
    std::this_thread::sleep_for(10s);
  }
  // media_session_state goes through the same call_once that spawned this thread and waits there
  // if that callback is still running, so the callback must not wait for this thread.
  MediaPoller poller(source, game_discovery::is_rocket_league_running, media_session_state());
  while (true) {
    poller.poll();
    // The pause comes after the poll, so a slow player or cover read lengthens the interval
    // instead of piling up polls.
    std::this_thread::sleep_for(750ms);
  }
}

struct ProcessState {
  MediaSessionState state;
  std::once_flag started;
};

ProcessState& process_state() {
  // Never destroyed: the worker is never joined and may publish during exit.
  static auto* state = new ProcessState;
  return *state;
}

}  // namespace

std::optional<MediaSnapshot> MediaSessionState::snapshot() const {
  std::lock_guard lock(mutex_);
  return snapshot_;
}

// Only the pointer is copied under the lock. The image is immutable, and a caller's pointer keeps
// it alive after a newer one is published.
std::shared_ptr<const std::string> MediaSessionState::thumbnail() const {
  std::lock_guard lock(mutex_);
  return thumbnail_;
}

void MediaSessionState::publish(std::optional<MediaSnapshot> snapshot, std::shared_ptr<const std::string> thumbnail) {
  std::lock_guard lock(mutex_);
  snapshot_ = std::move(snapshot);
  // No snapshot means no cover either, whatever the caller passed.
  thumbnail_ = snapshot_ ? std::move(thumbnail) : nullptr;
}

std::optional<std::string> read_cover(std::string_view url) {
  if (text::istarts_with_ascii(url, "file://")) return read_file_cover(url.substr(7));
  if (text::istarts_with_ascii(url, "https://")) return fetch_https_cover(url);
  return std::nullopt;
}

std::string square_cover(std::string bytes) {
  // Over the size limits it is not decoded here, nor where it is shown.
  auto loaded = ui::load_checked_surface(bytes);
  if (!loaded || (*loaded)->w == (*loaded)->h) return bytes;
  // Four bytes per pixel are needed for the offset arithmetic below, whatever format the image was
  // decoded to.
  Surface rgba{SDL_ConvertSurfaceFormat(loaded->get(), SDL_PIXELFORMAT_RGBA32, 0)};
  if (!rgba) return bytes;
  // A 1280x720 image gives side 720, left (1280 - 720) / 2 = 280 and top 0, so the square starts
  // 280 * 4 = 1120 bytes into the first row.
  const int side = std::min(rgba->w, rgba->h);
  const int left = (rgba->w - side) / 2, top = (rgba->h - side) / 2;
  auto* first = static_cast<uint8_t*>(rgba->pixels) + static_cast<ptrdiff_t>(top) * rgba->pitch + left * 4;
  // This surface borrows the pixels of `rgba` and keeps its pitch, so each row steps over the
  // cut-off margins. `rgba` is declared first and so is freed last.
  Surface square{SDL_CreateRGBSurfaceWithFormatFrom(first, side, side, 32, rgba->pitch, SDL_PIXELFORMAT_RGBA32)};
  if (!square) return bytes;
  std::string png;
  SDL_RWops* out = string_writer(png);
  // The final 1 makes SDL_image close the stream, which frees it. If encoding fails, the cover is
  // returned uncropped.
  if (!out || IMG_SavePNG_RW(square.get(), out, 1) != 0 || png.empty()) return bytes;
  return png;
}

MediaPoller::MediaPoller(MediaSource& source, std::function<bool()> game_running, MediaSessionState& state,
                         CoverReader cover_reader)
    : source_(source),
      game_running_(std::move(game_running)),
      state_(state),
      read_cover_(std::move(cover_reader)) {}

void MediaPoller::poll() {
  // The source is not asked while the game is not running. The revision is left alone, so
  // thumb_rev does not go back to values used before the game closed.
  if (!game_running_()) {
    state_.publish(std::nullopt, nullptr);
    key_.clear();
    unchanged_ = 0;
    cover_hash_ = 0;
    return;
  }
  auto reading = source_.current();
  if (!reading || reading->title.empty()) {
    // The next session counts as a change of track.
    key_.clear();
    state_.publish(std::nullopt, nullptr);
    return;
  }
  // The separator keeps "ab" + "c" apart from "a" + "bc". The album is not part of the key, so a
  // change of album alone is published without counting as a new track.
  std::string key = reading->app + '\x01' + reading->title + '\x01' + reading->artist;
  CoverMode mode = CoverMode::none;
  if (key != key_) {
    key_ = std::move(key);
    ++revision_;
    unchanged_ = 1;
    mode = CoverMode::replace;
  } else if (unchanged_ < kEveryPollReads) {
    ++unchanged_;
    mode = CoverMode::keep;
  } else {
    // Poll 41 of a track sees 40 here and reads; polls 42 to 45 see 41 to 44 and skip; poll 46
    // sees 45 and reads.
    uint32_t before = unchanged_;
    // Stops at the maximum, since wrapping to 0 would start the every-poll phase again.
    if (unchanged_ != std::numeric_limits<uint32_t>::max()) ++unchanged_;
    if (before % kLaterReadEvery == 0) mode = CoverMode::keep;
  }

  // Starts from the published cover, so a poll that reads none, or fails to read one for the same
  // track, publishes it again.
  std::shared_ptr<const std::string> thumbnail = state_.thumbnail();
  if (mode != CoverMode::none) {
    std::optional<std::string> bytes;
    if (!reading->art_url.empty()) bytes = read_cover_(reading->art_url);
    if (!bytes || bytes->empty()) {
      // A new track must not keep showing the cover of the one before.
      if (mode == CoverMode::replace) thumbnail = nullptr;
    } else if (uint64_t hash = content_hash(*bytes); mode == CoverMode::replace || hash != cover_hash_) {
      // A new track with a cover moves the revision twice: from 3 to 4 for the track and to 5 for
      // the image, and 5 is what gets published.
      ++revision_;
      cover_hash_ = hash;
      thumbnail = std::make_shared<const std::string>(square_cover(std::move(*bytes)));
    }
  }

  MediaSnapshot snapshot;
  snapshot.title = std::move(reading->title);
  snapshot.artist = std::move(reading->artist);
  snapshot.album = std::move(reading->album);
  snapshot.album_artist = std::move(reading->album_artist);
  snapshot.app = std::move(reading->app);
  snapshot.status = std::move(reading->status);
  snapshot.position_ms = std::max<int64_t>(reading->position_ms, 0);
  snapshot.duration_ms = std::max<int64_t>(reading->duration_ms, 0);
  snapshot.updated_unix_ms = std::max<int64_t>(reading->updated_unix_ms, 0);
  snapshot.thumb_rev = revision_;
  state_.publish(std::move(snapshot), std::move(thumbnail));
}

MediaSessionState& media_session_state() {
  ProcessState& process = process_state();
  std::call_once(process.started, [] {
    // A worker that cannot start leaves the state empty for good.
    auto thread = threads::spawn("media-session", [] { run_worker(); });
    if (thread) {
      thread->detach();
    } else {
      spdlog::warn("media session worker could not start: {}", thread.error().message);
    }
  });
  return process.state;
}

std::optional<MediaSnapshot> media_session_snapshot() { return media_session_state().snapshot(); }

// This and media_session_snapshot lock separately, so a poll between the two calls can pair a
// snapshot with the cover of another publish.
std::shared_ptr<const std::string> media_session_thumbnail() { return media_session_state().thumbnail(); }

}  // namespace vk::lua_api
