/*
 * Answers property reads from a thread of its own while the test changes the answers. The setters
 * and the sd-bus getters meet in one mutex-guarded Values: a setter stores into it, a getter
 * copies it and writes its reply from the copy. The setters send no signal, so a change shows at
 * the reader's next read. The constructor connects, registers the objects, takes the name and only
 * then starts the thread; from there until the destructor has joined it, only that thread uses the
 * connection.
 */
#include "support/fake_mpris.h"

#include <systemd/sd-bus.h>

#include <stdexcept>

#include "support/test_support.h"

namespace vk::test {
namespace {

using Values = FakeMprisPlayer::Values;

// The userdata is the `this` given when the vtables were registered. The result is a copy taken
// under the lock, so a getter that calls this once builds its whole reply from one state.
Values values_of(void* userdata) { return static_cast<FakeMprisPlayer*>(userdata)->values(); }

int append_text_entry(sd_bus_message* m, const char* key, const std::string& value) {
  return sd_bus_message_append(m, "{sv}", key, "s", value.c_str());
}

// Built by hand because the list's length is known only at run time: a dictionary entry holds the
// key and a variant, and the variant holds the array. Artists "A" and "B" give the entry
// "xesam:artist" with the variant ["A", "B"]. A negative result goes straight up to the caller.
int append_list_entry(sd_bus_message* m, const char* key, const std::vector<std::string>& values) {
  int r = 0;
  if ((r = sd_bus_message_open_container(m, 'e', "sv")) < 0) return r;
  if ((r = sd_bus_message_append_basic(m, 's', key)) < 0) return r;
  if ((r = sd_bus_message_open_container(m, 'v', "as")) < 0) return r;
  if ((r = sd_bus_message_open_container(m, 'a', "s")) < 0) return r;
  for (const std::string& v : values) {
    if ((r = sd_bus_message_append_basic(m, 's', v.c_str())) < 0) return r;
  }
  // Containers close from the inside out: the array, the variant, then the entry.
  if ((r = sd_bus_message_close_container(m)) < 0) return r;
  if ((r = sd_bus_message_close_container(m)) < 0) return r;
  return sd_bus_message_close_container(m);
}

int get_metadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                 sd_bus_error*) {
  Values v = values_of(userdata);
  int r = 0;
  if ((r = sd_bus_message_open_container(reply, 'a', "{sv}")) < 0) return r;
  // A title only when there is one: players leave out what they do not know.
  if (!v.track.title.empty() && (r = append_text_entry(reply, "xesam:title", v.track.title)) < 0) return r;
  if (!v.track.artists.empty() && (r = append_list_entry(reply, "xesam:artist", v.track.artists)) < 0) return r;
  if (!v.track.album.empty() && (r = append_text_entry(reply, "xesam:album", v.track.album)) < 0) return r;
  if (!v.track.album_artists.empty() &&
      (r = append_list_entry(reply, "xesam:albumArtist", v.track.album_artists)) < 0) {
    return r;
  }
  if (!v.track.art_url.empty() && (r = append_text_entry(reply, "mpris:artUrl", v.track.art_url)) < 0) return r;
  // Length and track id are written even for an empty track, so the dictionary has at least these
  // two entries. "x" reads a 64-bit argument, so length_us must stay an int64_t.
  if ((r = sd_bus_message_append(reply, "{sv}", "mpris:length", "x", v.track.length_us)) < 0) return r;
  if ((r = sd_bus_message_append(reply, "{sv}", "mpris:trackid", "o", "/org/mpris/MediaPlayer2/track/1")) < 0) {
    return r;
  }
  return sd_bus_message_close_container(reply);
}

int get_status(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
               sd_bus_error*) {
  // The copied Values lives until the end of this statement, long enough for the message to take
  // its own copy of the string.
  return sd_bus_message_append_basic(reply, 's', values_of(userdata).status.c_str());
}

int get_position(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                 sd_bus_error*) {
  // For a number sd-bus wants a pointer to the value, where for a string it wants the characters
  // themselves; hence the local variable.
  int64_t position = values_of(userdata).position_us;
  return sd_bus_message_append_basic(reply, 'x', &position);
}

int get_identity(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append_basic(reply, 's', "Fake Player");
}

int get_desktop_entry(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                      sd_bus_error* error) {
  Values v = values_of(userdata);
  // A player without a desktop entry does not have the property.
  if (v.desktop_entry.empty()) {
    // Gives back the negative errno that belongs to the error name, so the getter fails and the
    // reader gets the error in place of a value.
    return sd_bus_error_set(error, SD_BUS_ERROR_UNKNOWN_PROPERTY, "no DesktopEntry");
  }
  return sd_bus_message_append_basic(reply, 's', v.desktop_entry.c_str());
}

// sd-bus keeps a pointer to the table and does not copy it, so both tables are static and outlive
// every connection.
const sd_bus_vtable kRootVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Identity", "s", get_identity, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("DesktopEntry", "s", get_desktop_entry, 0, SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kPlayerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", get_status, 0, SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
    SD_BUS_PROPERTY("Metadata", "a{sv}", get_metadata, 0, SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
    SD_BUS_PROPERTY("Position", "x", get_position, 0, 0),
    SD_BUS_VTABLE_END,
};

// Each step runs only when the one before it succeeded, so one check at the end covers them all.
// Being a bus client makes the start greet the daemon, which it demands before a name can be
// requested. The caller owns the result; null means failure.
sd_bus* open_bus(const std::string& address) {
  sd_bus* bus = nullptr;
  int r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  if (r >= 0) r = sd_bus_start(bus);
  if (r < 0) {
    sd_bus_unref(bus);
    return nullptr;
  }
  return bus;
}

}  // namespace

// The folder must exist, and its path must be short enough for a Unix socket address. With
// --nofork the daemon stays the child that daemon_ holds.
PrivateSessionBus::PrivateSessionBus(const std::filesystem::path& dir) {
  std::filesystem::path socket = dir / "session-bus";
  address_ = "unix:path=" + socket.string();
  daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                                                    "--nopidfile", "--address=" + address_,
                                                                    "--print-address=1"});
  // The daemon prints its address once it listens.
  if (!eventually([&] { return !daemon_->output().empty(); }, std::chrono::seconds(60))) {
    throw std::runtime_error("dbus-daemon did not start: " + daemon_->errors());
  }
}

FakeMprisPlayer::FakeMprisPlayer(const std::string& bus_address, const std::string& suffix,
                                 std::string desktop_entry)
    : name_("org.mpris.MediaPlayer2." + suffix) {
  values_.desktop_entry = std::move(desktop_entry);
  bus_ = open_bus(bus_address);
  if (!bus_) throw std::runtime_error("cannot reach the test's bus");
  // The objects come before the name, so a client that sees the name appear finds them registered.
  // No getter runs yet, as property reads are handled in serve().
  if (sd_bus_add_object_vtable(bus_, &root_slot_, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2", kRootVtable,
                               this) < 0 ||
      sd_bus_add_object_vtable(bus_, &player_slot_, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player",
                               kPlayerVtable, this) < 0 ||
      sd_bus_request_name(bus_, name_.c_str(), 0) < 0) {
    // The destructor does not run when a constructor throws, so everything is released here. A
    // slot that was not filled is still null, which unref accepts.
    sd_bus_slot_unref(root_slot_);
    sd_bus_slot_unref(player_slot_);
    sd_bus_flush_close_unref(bus_);
    throw std::runtime_error("cannot register the fake player");
  }
  thread_ = std::thread([this] { serve(); });
}

// The flag ends the loop, and after the join this thread may use the connection, which must not be
// shared between running threads.
FakeMprisPlayer::~FakeMprisPlayer() {
  stop_ = true;
  thread_.join();
  // Released with a reply, so the name is gone when this returns.
  sd_bus_release_name(bus_, name_.c_str());
  sd_bus_slot_unref(root_slot_);
  sd_bus_slot_unref(player_slot_);
  sd_bus_flush_close_unref(bus_);
}

void FakeMprisPlayer::serve() {
  while (!stop_) {
    // A positive result means something was handled and more may be queued, so the loop waits only
    // at zero. An error ends the thread early; the destructor can still join it.
    int r = sd_bus_process(bus_, nullptr);
    if (r < 0) return;
    if (r > 0) continue;
    // Wakes at least every 50 ms to see the stop flag.
    if (sd_bus_wait(bus_, 50'000) < 0) return;
  }
}

void FakeMprisPlayer::set_status(std::string status) {
  std::lock_guard lock(mutex_);
  values_.status = std::move(status);
}

void FakeMprisPlayer::set_track(FakeTrack track) {
  std::lock_guard lock(mutex_);
  values_.track = std::move(track);
}

void FakeMprisPlayer::set_position_us(int64_t position) {
  std::lock_guard lock(mutex_);
  values_.position_us = position;
}

FakeMprisPlayer::Values FakeMprisPlayer::values() const {
  std::lock_guard lock(mutex_);
  return values_;
}

}  // namespace vk::test
