// A private session bus (a dbus-daemon of the test's own) and a small media
// player on it that answers the player properties the media session reads.
// Tests never reach the machine's own session bus.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

struct sd_bus;
struct sd_bus_slot;

namespace vk::test {

class PrivateSessionBus {
 public:
  // Starts the daemon listening on a socket in `dir`; returns once it takes connections.
  explicit PrivateSessionBus(const std::filesystem::path& dir);
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  std::unique_ptr<ChildProcess> daemon_;
};

struct FakeTrack {
  std::string title{};
  std::vector<std::string> artists{};
  std::string album{};
  std::vector<std::string> album_artists{};
  std::string art_url{};
  int64_t length_us = 0;
};

class FakeMprisPlayer {
 public:
  // Owns "org.mpris.MediaPlayer2.<suffix>" once the constructor returns.
  FakeMprisPlayer(const std::string& bus_address, const std::string& suffix, std::string desktop_entry = {});
  ~FakeMprisPlayer();
  FakeMprisPlayer(const FakeMprisPlayer&) = delete;
  FakeMprisPlayer& operator=(const FakeMprisPlayer&) = delete;

  void set_status(std::string status);
  void set_track(FakeTrack track);
  void set_position_us(int64_t position);

  struct Values {
    std::string status = "Stopped";
    FakeTrack track;
    int64_t position_us = 0;
    std::string desktop_entry;
  };
  Values values() const;

 private:
  void serve();

  mutable std::mutex mutex_;
  Values values_;
  std::string name_;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* root_slot_ = nullptr;
  sd_bus_slot* player_slot_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace vk::test
