// StatsClient: the game's Stats API event stream. A background thread
// ("stats-reader") connects to the stream's TCP port on the local machine,
// asks for the stream once, and decodes every complete JSON object the game
// sends into a StatsEvent for the sink. It reconnects by itself until it is
// stopped and reports nothing but its events and its connected flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "stats/event.h"

namespace vk::stats {

// Takes one event; false when nobody receives events any more, which ends
// the thread that called it.
using EventSink = std::function<bool(StatsEvent)>;

class StatsClient {
 public:
  static constexpr std::uint16_t kDefaultPort = 49123;
  // The one request the game wants before it streams.
  static constexpr std::string_view kRequest = "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: keep-alive\r\n\r\n";

  explicit StatsClient(std::string address = "127.0.0.1", std::uint16_t port = kDefaultPort);
  ~StatsClient();  // stops
  StatsClient(const StatsClient&) = delete;
  StatsClient& operator=(const StatsClient&) = delete;

  // Starts the reader unless it runs; when it does, the sink is dropped.
  void start(EventSink events);
  // Ends the reader and waits for its thread.
  void stop();
  // Tells the reader to end without waiting for it.
  void request_stop();
  // Used from the next connection attempt on; a live connection stays.
  void set_port(std::uint16_t port);

  bool running() const { return running_->load(); }
  bool connected() const { return connected_->load(); }

 private:
  std::string address_;
  std::shared_ptr<std::atomic<std::uint16_t>> port_;
  std::shared_ptr<std::atomic<bool>> running_;
  std::shared_ptr<std::atomic<bool>> connected_;
  std::mutex thread_mutex_;
  std::optional<std::jthread> thread_;
};

}  // namespace vk::stats
