/*
 * Asks the media players on a D-Bus bus for their state and turns one of them into a MediaReading.
 * MprisSource::current makes sure of the connection, lists the players, chooses one by its
 * playback status, then fills the reading from its metadata, position and desktop entry. Each of
 * these is a separate blocking call, and one that fails leaves its field at the default or a
 * fallback instead of failing the reading. The connection is the only thing kept between readings,
 * and MprisSource owns it.
 */
#include "lua_api/mpris_source.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

#include "utils/text.h"

namespace vk::lua_api {
namespace {

constexpr std::string_view kPlayerPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// A player that does not answer must not hold the worker for long.
constexpr uint64_t kCallTimeoutUsec = 2'000'000;
// Outside input is bounded: players listed, and each text kept.
constexpr size_t kMaxPlayers = 64;
constexpr size_t kMaxText = 4096;

// Frees what sd-bus stored in the error on every way out of a function. One that was never filled
// may be freed too.
struct BusError {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~BusError() { sd_bus_error_free(&error); }
};

struct Message {
  sd_bus_message* m = nullptr;
  ~Message() { sd_bus_message_unref(m); }
};

std::string bounded(const char* text) {
  if (!text) return {};
  return std::string(text::utf8_cut(text, kMaxText));
}

// sd-bus returns negative errno values, so the sign is turned for strerror. The text is copied at
// once because strerror may reuse its buffer.
std::string error_text(int r) { return std::strerror(-r); }

std::optional<std::string> string_property(sd_bus* bus, const std::string& name, const char* iface,
                                           const char* member) {
  // None means the call failed, which callers can tell from a property that is present but empty.
  // sd-bus allocates the value, so it is copied and then freed here.
  BusError error;
  char* value = nullptr;
  if (sd_bus_get_property_string(bus, name.c_str(), kPath, iface, member, &error.error, &value) < 0) {
    return std::nullopt;
  }
  std::string out = bounded(value);
  free(value);
  return out;
}

std::vector<std::string> player_names(sd_bus* bus) {
  BusError error;
  Message reply;
  std::vector<std::string> names;
  if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                         &error.error, &reply.m, "") < 0) {
    return names;
  }
  char** list = nullptr;
  if (sd_bus_message_read_strv(reply.m, &list) < 0 || !list) return names;
  for (char** at = list; *at; ++at) {
    std::string_view name = *at;
    // Demanding something after the prefix means current() can use that remainder as a non-empty
    // app name.
    if (name.starts_with(kPlayerPrefix) && name.size() > kPlayerPrefix.size()) names.emplace_back(name);
    // The strings and the array that holds them are separate allocations owned by the caller, so
    // names that were not kept are freed as well.
    free(*at);
  }
  free(list);
  // Sorted before the cut, so the same players are kept and the choice among equals does not
  // depend on the order in which the bus lists them.
  std::sort(names.begin(), names.end());
  if (names.size() > kMaxPlayers) names.resize(kMaxPlayers);
  return names;
}

// Takes over the list and frees it. "A" and "B" give "A, B"; the length limit applies to the
// joined text, not to each entry.
std::string joined(char** list) {
  std::string out;
  if (!list) return out;
  for (char** at = list; *at; ++at) {
    if (!out.empty()) out += ", ";
    out += *at;
    free(*at);
  }
  free(list);
  return std::string(text::utf8_cut(out, kMaxText));
}

// The value inside the current variant: a text, or a list of texts joined.
std::string variant_text(sd_bus_message* m, const char* contents) {
  // The variant has to be consumed even when its type is of no use: sd-bus refuses to leave a
  // container that is not read to its end, and read_metadata leaves the dictionary entry right
  // after this.
  std::string out;
  if (std::strcmp(contents, "s") == 0 || std::strcmp(contents, "o") == 0) {
    const char* value = nullptr;
    if (sd_bus_message_enter_container(m, 'v', contents) < 0) return out;
    // The pointer leads into the message, so the text is copied before the message goes away.
    if (sd_bus_message_read_basic(m, contents[0], &value) >= 0) out = bounded(value);
    sd_bus_message_exit_container(m);
  } else if (std::strcmp(contents, "as") == 0) {
    char** list = nullptr;
    if (sd_bus_message_enter_container(m, 'v', contents) < 0) return out;
    if (sd_bus_message_read_strv(m, &list) >= 0) out = joined(list);
    sd_bus_message_exit_container(m);
  } else {
    sd_bus_message_skip(m, "v");
  }
  return out;
}

// A length in microseconds; players differ in the integer type they use.
int64_t variant_integer(sd_bus_message* m, const char* contents) {
  int64_t out = 0;
  // The length is tested first because strchr also finds the terminating zero, so an empty
  // signature would otherwise pass as a known type.
  if (std::strlen(contents) != 1 || !std::strchr("xtiud", contents[0]) ||
      sd_bus_message_enter_container(m, 'v', contents) < 0) {
    sd_bus_message_skip(m, "v");
    return out;
  }
  // sd-bus writes as many bytes as the type letter calls for, so the value must be read back
  // through the member of that same letter.
  union {
    int64_t x;
    uint64_t t;
    int32_t i;
    uint32_t u;
    double d;
  } value{};
  if (sd_bus_message_read_basic(m, contents[0], &value) >= 0) {
    switch (contents[0]) {
      case 'x': out = value.x; break;
      // Values beyond the signed range are held at INT64_MAX instead of turning negative.
      case 't': out = value.t > INT64_MAX ? INT64_MAX : static_cast<int64_t>(value.t); break;
      case 'i': out = value.i; break;
      case 'u': out = value.u; break;
      // NaN fails both comparisons and gives 0. The bound lies just under 2^63, about 9.223e18,
      // beyond which the conversion would be undefined.
      default: out = value.d >= 0 && value.d < 9.2e18 ? static_cast<int64_t>(value.d) : 0; break;
    }
  }
  sd_bus_message_exit_container(m);
  return out;
}

// Works through the dictionary entry by entry. If the message ends early or is malformed, the
// fields read so far stay and the others keep their defaults.
void read_metadata(sd_bus* bus, const std::string& name, MediaReading& reading) {
  BusError error;
  Message reply;
  if (sd_bus_get_property(bus, name.c_str(), kPath, kPlayerInterface, "Metadata", &error.error, &reply.m, "a{sv}") <
      0) {
    return;
  }
  sd_bus_message* m = reply.m;
  if (sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return;
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key_raw = nullptr;
    char type = 0;
    const char* contents = nullptr;
    // Peeking gives the signature inside the variant without consuming it, so the helpers below
    // can pick how to read it.
    if (sd_bus_message_read_basic(m, 's', &key_raw) < 0 || sd_bus_message_peek_type(m, &type, &contents) <= 0 ||
        !contents) {
      return;
    }
    std::string_view key = key_raw;
    if (key == "xesam:title") {
      reading.title = variant_text(m, contents);
    } else if (key == "xesam:artist") {
      reading.artist = variant_text(m, contents);
    } else if (key == "xesam:album") {
      reading.album = variant_text(m, contents);
    } else if (key == "xesam:albumArtist") {
      reading.album_artist = variant_text(m, contents);
    } else if (key == "mpris:artUrl") {
      reading.art_url = variant_text(m, contents);
    } else if (key == "mpris:length") {
      int64_t usec = variant_integer(m, contents);
      // A length of 215,000,000 microseconds becomes 215,000 ms; zero and negative lengths become
      // 0.
      reading.duration_ms = usec > 0 ? usec / 1000 : 0;
    } else {
      sd_bus_message_skip(m, "v");
    }
    if (sd_bus_message_exit_container(m) < 0) return;
  }
  sd_bus_message_exit_container(m);
}

// An absent status equals none of the words, so a failed property read gives "closed", as does an
// unknown word.
std::string status_word(const std::optional<std::string>& status) {
  if (status == "Playing") return "playing";
  if (status == "Paused") return "paused";
  if (status == "Stopped") return "stopped";
  return "closed";
}

int64_t unix_ms_now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

MprisSource::MprisSource(std::optional<std::string> address) : address_(std::move(address)) {}

MprisSource::~MprisSource() { close(); }

void MprisSource::close() {
  if (bus_) sd_bus_flush_close_unref(bus_);
  // Cleared so that the destructor, or a later connect(), does not release the same connection
  // twice.
  bus_ = nullptr;
}

// Cheap to repeat: an open connection is kept, and anything else is dropped and opened anew.
// current() relies on this to recover after the bus is lost.
Result<void> MprisSource::connect() {
  if (bus_ && sd_bus_is_open(bus_) > 0) return {};
  close();
  sd_bus* bus = nullptr;
  int r = 0;
  if (address_) {
    // The chain stops at the first failure and leaves its code in r. The connection is marked as a
    // bus client before it starts, because that makes sd-bus introduce itself to the bus daemon.
    if ((r = sd_bus_new(&bus)) >= 0 && (r = sd_bus_set_address(bus, address_->c_str())) >= 0 &&
        (r = sd_bus_set_bus_client(bus, 1)) >= 0) {
      r = sd_bus_start(bus);
    }
  } else {
    r = sd_bus_open_user(&bus);
  }
  if (r < 0) {
    sd_bus_unref(bus);
    return fail(error_text(r));
  }
  // The timeout belongs to the connection, so each new one needs it set again.
  sd_bus_set_method_call_timeout(bus, kCallTimeoutUsec);
  bus_ = bus;
  return {};
}

std::optional<MediaReading> MprisSource::current() {
  // A bus that went away is sought again.
  if (!connect()) return std::nullopt;
  std::vector<std::string> names = player_names(bus_);
  if (names.empty()) return std::nullopt;
  // This and `paused` point into `names`, which must not change while they are in use.
  const std::string* chosen = nullptr;
  std::optional<std::string> chosen_status;
  const std::string* paused = nullptr;
  for (const std::string& name : names) {
    auto status = string_property(bus_, name, kPlayerInterface, "PlaybackStatus");
    if (status == "Playing") {
      chosen = &name;
      chosen_status = status;
      break;
    }
    // The names are sorted, so the first paused player by name wins. The search goes on, since a
    // playing one may still follow.
    if (status == "Paused" && !paused) paused = &name;
  }
  if (!chosen && paused) {
    chosen = paused;
    chosen_status = "Paused";
  }
  if (!chosen) {
    // The list is not empty here. The status is asked for again because the loop did not keep it
    // for players that neither play nor pause.
    chosen = &names.front();
    chosen_status = string_property(bus_, *chosen, kPlayerInterface, "PlaybackStatus");
  }

  MediaReading reading;
  reading.status = status_word(chosen_status);
  // If this yields no title, MediaPoller::poll treats the reading as no session.
  read_metadata(bus_, *chosen, reading);
  BusError error;
  int64_t position_us = 0;
  if (sd_bus_get_property_trivial(bus_, chosen->c_str(), kPath, kPlayerInterface, "Position", &error.error, 'x',
                                  &position_us) >= 0) {
    // The position is read now, so it was last updated now.
    reading.position_ms = position_us > 0 ? position_us / 1000 : 0;
    reading.updated_unix_ms = unix_ms_now();
  }
  auto entry = string_property(bus_, *chosen, kRootInterface, "DesktopEntry");
  // Without a desktop entry the app is what follows the prefix: "org.mpris.MediaPlayer2.abc" gives
  // "abc".
  reading.app = entry && !entry->empty() ? *entry : chosen->substr(kPlayerPrefix.size());
  return reading;
}

}  // namespace vk::lua_api
