/*
 * Runs a background thread that holds one WebSocket connection, hands decoded messages to an event
 * sink and writes queued commands. websocket_body makes a fresh Connection for each attempt, takes
 * it through connect, handshake and serve, and starts over when a step fails, until the running
 * flag is cleared. The socket work happens on that thread through one io_context; callers reach it
 * through shared atomics and a command queue behind a mutex. When a connection comes up, the queue
 * is emptied and the connected flag set under that one mutex, which keeps older commands out of
 * the new connection.
 */
#include "stats/websocket.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <fmt/format.h>

#include "net/io_steps.h"
#include "stats/parser.h"
#include "utils/crash.h"
#include "utils/threads.h"

namespace vk::stats {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using net::run_until;

// The mutex covers more than the queue: send_command reads the connected flag under it, and
// websocket_body sets that flag to true under it.
struct StatsWebSocket::CommandQueue {
  std::mutex mutex;
  std::deque<WsCommand> queue;

  // Holds the lock only while taking the oldest command, so send_command is not held up during the
  // socket write that follows.
  std::optional<WsCommand> pop() {
    std::lock_guard lock(mutex);
    if (queue.empty()) return std::nullopt;
    WsCommand command = std::move(queue.front());
    queue.pop_front();
    return command;
  }
};

namespace {

constexpr auto kReadTimeout = 10ms;  // also how long a command waits at most
constexpr auto kHandshakeTimeout = 10ms;
constexpr auto kHandshakeRetry = 500ms;
constexpr auto kStep = 100ms;
constexpr int kRetrySteps = 20;

// The thread works on its own copy of this, so the shared pointers keep the flags and the queue
// alive even if the thread is detached and outlives the StatsWebSocket.
struct Shared {
  std::string address;
  std::shared_ptr<std::atomic<std::uint16_t>> port;
  std::shared_ptr<std::atomic<bool>> running;
  std::shared_ptr<std::atomic<bool>> connected;
  std::shared_ptr<StatsWebSocket::CommandQueue> commands;
};

// Sleeps in steps, false as soon as the client is stopped.
bool pause(const std::atomic<bool>& running, Clock::duration total) {
  // The last sleep is cut to what is left: a total of 250ms is slept as 100, 100 and 50.
  for (auto left = total; left > Clock::duration::zero(); left -= kStep) {
    if (!running.load()) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(left, kStep));
  }
  return running.load();
}

// Serves a single attempt and is then thrown away. It keeps references to the io_context, the
// shared state and the sink, so all three must outlive it.
class Connection {
 public:
  Connection(asio::io_context& io, const Shared& shared, const EventSink& events)
      : io_(io), shared_(shared), events_(events), ws_(io) {}

  ~Connection() {
    boost::system::error_code ignored;
    ws_.next_layer().close(ignored);
    // An io_context that has run out of work stays stopped; without the restart, run would return
    // at once and leave handlers that point into this object.
    io_.restart();
    io_.run();  // lets the cancelled handlers finish before the stream goes
  }

  // TCP connection; no time limit but the system's.
  bool connect(std::uint16_t port) {
    boost::system::error_code ec;
    tcp::resolver resolver(io_);
    auto endpoints = resolver.resolve(shared_.address, std::to_string(port), ec);
    if (ec) return false;
    bool done = false;
    boost::system::error_code result;
    asio::async_connect(ws_.next_layer(), endpoints,
                        [&](const boost::system::error_code& e, const tcp::endpoint&) {
                          result = e;
                          done = true;
                        });
    // The done flag says only that the handler ran; whether the connection is up is in result, so
    // that is tested as well.
    return run_until(io_, done, std::nullopt, *shared_.running, [&] { close_socket(); }) && !result;
  }

  bool handshake(const std::string& host) {
    bool done = false;
    boost::system::error_code result;
    ws_.async_handshake(host, "/", [&](const boost::system::error_code& e) {
      result = e;
      done = true;
    });
    return run_until(io_, done, Clock::now() + kHandshakeTimeout, *shared_.running, [&] { close_socket(); }) &&
           !result;
  }

  // The connected loop; returns when the connection is to be dropped.
  void serve() {
    while (shared_.running->load()) {
      if (!read_pending_) start_read();
      // The read may already have finished while send_queued was running the same io_context; then
      // there is nothing to wait for.
      if (!read_done_) {
        io_.restart();
        io_.run_for(kReadTimeout);
      }
      if (read_done_ && !take_read()) return;
      if (!send_queued()) return;
    }
  }

 private:
  void close_socket() {
    boost::system::error_code ignored;
    ws_.next_layer().close(ignored);
  }

  // One read stays pending across the loop's turns: a read that is cancelled
  // breaks the stream, so a turn without a message simply leaves it waiting.
  void start_read() {
    buffer_.clear();
    read_pending_ = true;
    read_done_ = false;
    // The handler only records the outcome. Parsing and calling the sink are left to take_read,
    // outside the io_context's run.
    ws_.async_read(buffer_, [this](const boost::system::error_code& e, size_t) {
      read_error_ = e;
      read_done_ = true;
    });
  }

  // False when the connection is to be dropped.
  bool take_read() {
    read_pending_ = false;
    read_done_ = false;
    if (read_error_) return false;  // a close frame or a failed read
    // A message that gives no event is skipped and the connection stays up. A sink that returns
    // false ends the whole client, not just this connection, because the running flag is cleared.
    auto event = parse_stats_event(beast::buffers_to_string(buffer_.data()));
    if (event && !events_(std::move(*event))) {
      shared_.running->store(false);
      return false;
    }
    return true;
  }

  // Empties the queue in order and stops at the first failed write. That command has already left
  // the queue, so it is not sent again on the next connection.
  bool send_queued() {
    while (auto command = shared_.commands->pop()) {
      auto text = ws_command_wire_text(*command);
      // A command that cannot be turned into JSON text is dropped, and the ones behind it still go
      // out.
      if (!text) continue;
      bool done = false;
      boost::system::error_code result;
      ws_.text(true);
      // The buffer only points at the text, which therefore has to live until the write has
      // finished.
      ws_.async_write(asio::buffer(*text), [&](const boost::system::error_code& e, size_t) {
        result = e;
        done = true;
      });
      if (!run_until(io_, done, std::nullopt, *shared_.running, [&] { close_socket(); }) || result) return false;
    }
    return true;
  }

  asio::io_context& io_;
  const Shared& shared_;
  const EventSink& events_;
  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buffer_;
  bool read_pending_ = false;
  bool read_done_ = false;
  boost::system::error_code read_error_;
};

void websocket_body(const Shared& shared, const EventSink& events) {
  asio::io_context io;
  while (shared.running->load()) {
    // Read anew on each attempt, which is how a port given to set_port takes effect without
    // touching a live connection.
    std::uint16_t port = shared.port->load();
    std::string endpoint = fmt::format("{}:{}", shared.address, port);
    Connection connection(io, shared, events);
    if (!connection.connect(port)) {
      shared.connected->store(false);
      if (!pause(*shared.running, 2s)) return;
      continue;
    }
    if (!connection.handshake(endpoint)) {
      shared.connected->store(false);
      // The result can be ignored here, since the loop condition tests the running flag next.
      pause(*shared.running, kHandshakeRetry);
      continue;
    }
    {
      // Commands queued before this connection was up are never sent.
      std::lock_guard lock(shared.commands->mutex);
      // Clearing and setting the flag under one lock leaves send_command two cases: it ran before
      // and its command is cleared, or it runs after and its command belongs to this connection.
      shared.commands->queue.clear();
      shared.connected->store(true);
    }
    connection.serve();
    shared.connected->store(false);
  }
  shared.connected->store(false);
}

}  // namespace

StatsWebSocket::StatsWebSocket(std::string address, std::uint16_t port)
    : address_(std::move(address)),
      port_(std::make_shared<std::atomic<std::uint16_t>>(port)),
      running_(std::make_shared<std::atomic<bool>>(false)),
      connected_(std::make_shared<std::atomic<bool>>(false)),
      commands_(std::make_shared<CommandQueue>()) {}

StatsWebSocket::~StatsWebSocket() { stop(); }

void StatsWebSocket::start(EventSink events) {
  // The exchange lets just one of several simultaneous callers go on to spawn a thread.
  if (running_->exchange(true)) return;
  Shared shared{address_, port_, running_, connected_, commands_};
  auto thread = threads::spawn("ws-stats-rw",
                               [shared, events = std::move(events)] { websocket_body(shared, events); });
  if (!thread) crash::fatal("failed to spawn websocket rw thread");
  std::lock_guard lock(thread_mutex_);
  // Assigning over a jthread that is still joinable would stop and join it, so an earlier thread
  // left by request_stop is detached instead of waited for.
  if (thread_) thread_->detach();
  thread_ = std::move(*thread);
}

// Must not be called from the event sink, which runs on the thread being joined; a sink ends the
// client by returning false.
void StatsWebSocket::stop() {
  request_stop();
  std::lock_guard lock(thread_mutex_);
  if (thread_) {
    if (thread_->joinable()) thread_->join();
    thread_.reset();
  }
}

void StatsWebSocket::request_stop() {
  running_->store(false);
  connected_->store(false);
}

void StatsWebSocket::set_port(std::uint16_t port) { port_->store(port); }

bool StatsWebSocket::send_command(WsCommand command) {
  std::lock_guard lock(commands_->mutex);
  // Tested under the queue's lock, so the flag cannot turn true between this test and the push.
  if (!connected_->load()) return true;
  if (commands_->queue.size() >= kQueueLimit) return false;
  commands_->queue.push_back(std::move(command));
  return true;
}

}  // namespace vk::stats
