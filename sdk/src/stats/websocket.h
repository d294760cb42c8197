// StatsWebSocket: the game's Stats API command channel. A background thread
// ("ws-stats-rw") keeps one WebSocket connection to the game's local
// WebSocket port: every frame the game sends is decoded into a StatsEvent for
// the sink, and every queued WsCommand is written to the game as one JSON
// text frame. It reconnects by itself and reports nothing else.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "stats/client.h"
#include "stats/ws_command.h"

namespace vk::stats {

class StatsWebSocket {
 public:
  static constexpr std::uint16_t kDefaultPort = 49124;
  // Commands waiting for the thread beyond this are refused.
  static constexpr size_t kQueueLimit = 1024;

  explicit StatsWebSocket(std::string address = "127.0.0.1", std::uint16_t port = kDefaultPort);
  ~StatsWebSocket();  // stops
  StatsWebSocket(const StatsWebSocket&) = delete;
  StatsWebSocket& operator=(const StatsWebSocket&) = delete;

  // Starts the thread unless it runs; when it does, the sink is dropped.
  void start(EventSink events);
  // Ends the thread and waits for it.
  void stop();
  // Tells the thread to end without waiting for it.
  void request_stop();
  // Used from the next connection attempt on.
  void set_port(std::uint16_t port);

  // Queues a command and returns at once. A command is sent only over a
  // connection that was up when it was queued: one queued while the game is
  // not connected is dropped (it would never be sent). False when the queue
  // is full, as when the game stopped reading.
  bool send_command(WsCommand command);

  bool running() const { return running_->load(); }
  bool connected() const { return connected_->load(); }

  struct CommandQueue;

 private:
  std::string address_;
  std::shared_ptr<std::atomic<std::uint16_t>> port_;
  std::shared_ptr<std::atomic<bool>> running_;
  std::shared_ptr<std::atomic<bool>> connected_;
  std::shared_ptr<CommandQueue> commands_;
  std::mutex thread_mutex_;
  std::optional<std::jthread> thread_;
};

}  // namespace vk::stats
