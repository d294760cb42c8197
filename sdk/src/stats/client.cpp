/*
 * Reads a stream of events over TCP on a thread of its own and hands each parsed one to the
 * caller's sink. The reader loops through connecting, reading, cutting the bytes into objects and
 * parsing them, and reconnects when the connection is lost. Client and reader share only atomic
 * values: the port and the running and connected flags. Clearing the running flag ends the loop,
 * whether the client or the sink asked for it.
 */
#include "stats/client.h"

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <vector>

#include "stats/cutter.h"
#include "stats/parser.h"
#include "utils/crash.h"
#include "utils/threads.h"

namespace vk::stats {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr auto kConnectTimeout = 5s;
constexpr auto kReadTimeout = 500ms;
constexpr auto kRetryStep = 100ms;
// Twenty steps of 100 ms make a pause of about 2 s after a failed connection, cut up so that a
// stop is noticed between steps.
constexpr int kRetrySteps = 20;
constexpr size_t kReadSize = 65536;

// The reader's own hold on the shared values: the address is a copy, and the pointers keep the
// atomics alive even if the thread is detached.
struct Shared {
  std::string address;
  std::shared_ptr<std::atomic<std::uint16_t>> port;
  std::shared_ptr<std::atomic<bool>> running;
  std::shared_ptr<std::atomic<bool>> connected;
};

// Runs the context until the operation's handler has run, giving up after
// the time-out or when the client is stopped; a pending operation is then
// cancelled and its handler still runs before this returns.
template <class Duration>
bool run_until(asio::io_context& io, const bool& done, Duration timeout, const std::atomic<bool>& running,
               tcp::socket& socket) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done && running.load()) {
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= Duration::zero()) break;
    // Once a context has run out of work it counts as stopped, and further runs return at once
    // until it is restarted.
    io.restart();
    // Each slice lasts at most 100 ms, so a change of the running flag is seen long before a
    // longer time-out ends.
    io.run_for(std::min<std::chrono::steady_clock::duration>(left, kRetryStep));
  }
  if (!done) {
    boost::system::error_code ignored;
    socket.cancel(ignored);
    io.restart();
    // The handler writes to local variables of the caller, so it must have run before they go out
    // of scope.
    io.run();
    return false;
  }
  return true;
}

// Connects, then asks for the stream. False on any failure.
bool open_stream(asio::io_context& io, tcp::socket& socket, const Shared& shared) {
  boost::system::error_code ec;
  // Takes numeric addresses only; a host name is not looked up and fails here.
  auto address = asio::ip::make_address(shared.address, ec);
  if (ec) return false;
  tcp::endpoint endpoint(address, shared.port->load());

  bool done = false;
  boost::system::error_code result = asio::error::timed_out;
  socket.async_connect(endpoint, [&](const boost::system::error_code& e) {
    result = e;
    done = true;
  });
  if (!run_until(io, done, kConnectTimeout, *shared.running, socket) || result) return false;

  asio::write(socket, asio::buffer(StatsClient::kRequest), ec);
  return !ec;
}

void close(tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

void reader_body(const Shared& shared, const EventSink& events) {
  asio::io_context io;
  tcp::socket socket(io);
  std::vector<char> buffer(kReadSize);
  // An object still open past the cutter's limit is dropped, so a stream
  // that never closes its objects cannot grow the buffer.
  ObjectCutter cutter;

  while (true) {
    if (!shared.running->load()) {
      shared.connected->store(false);
      close(socket);
      return;
    }
    if (!socket.is_open()) {
      if (open_stream(io, socket, shared)) {
        shared.connected->store(true);
        // A half-received object from the old connection must not be joined to the start of the
        // new stream.
        cutter.reset();
      } else {
        close(socket);
        shared.connected->store(false);
        for (int step = 0; step < kRetrySteps; ++step) {
          if (!shared.running->load()) return;
          std::this_thread::sleep_for(kRetryStep);
        }
        continue;
      }
    }

    bool done = false;
    size_t received = 0;
    boost::system::error_code read_error;
    socket.async_read_some(asio::buffer(buffer), [&](const boost::system::error_code& e, size_t n) {
      read_error = e;
      received = n;
      done = true;
    });
    // The return value is not needed, since read_error tells the cases apart. Data that arrived
    // just as the time ran out comes with no error and is still used below.
    run_until(io, done, kReadTimeout, *shared.running, socket);
    // The socket stays open and the cutter keeps its partial object, so a quiet stream simply goes
    // on with the next read.
    if (read_error == asio::error::operation_aborted) continue;  // timed out or stopped: not an error
    if (read_error || received == 0) {
      close(socket);
      shared.connected->store(false);
      cutter.reset();
      continue;  // reconnect at once
    }

    bool receiving = true;
    cutter.feed(std::string_view(buffer.data(), received), [&](std::string_view object) {
      // One read can hold several objects and the cutter goes through them all, so after the sink
      // has said no, the rest are skipped here.
      if (!receiving) return;
      auto event = parse_stats_event(object);
      // An object that does not parse as an event is passed over without ending the stream.
      if (event && !events(std::move(*event))) receiving = false;
    });
    if (!receiving) {
      shared.running->store(false);
      shared.connected->store(false);
      close(socket);
      return;
    }
  }
}

}  // namespace

StatsClient::StatsClient(std::string address, std::uint16_t port)
    : address_(std::move(address)),
      port_(std::make_shared<std::atomic<std::uint16_t>>(port)),
      running_(std::make_shared<std::atomic<bool>>(false)),
      connected_(std::make_shared<std::atomic<bool>>(false)) {}

StatsClient::~StatsClient() { stop(); }

void StatsClient::start(EventSink events) {
  // The exchange tests and sets in one step, so of two simultaneous calls only one starts a
  // reader, and a call while one is running does nothing.
  if (running_->exchange(true)) return;
  Shared shared{address_, port_, running_, connected_};
  auto thread = threads::spawn("stats-reader",
                               [shared, events = std::move(events)] { reader_body(shared, events); });
  if (!thread) crash::fatal("failed to spawn stats reader thread");
  std::lock_guard lock(thread_mutex_);
  // A thread left from an earlier run has ended by itself: let it go.
  if (thread_) thread_->detach();
  thread_ = std::move(*thread);
}

// Only sets the flags and does not wait, so the reader may still deliver an event until its next
// check.
void StatsClient::request_stop() {
  running_->store(false);
  connected_->store(false);
}

void StatsClient::stop() {
  // The flag must be cleared before the join, or the join would wait for a loop that has no reason
  // to end. The sink must not call this, because a thread cannot join itself; it returns false
  // instead.
  request_stop();
  std::lock_guard lock(thread_mutex_);
  if (thread_) {
    if (thread_->joinable()) thread_->join();
    thread_.reset();
  }
}

// An open connection is kept; the new port is used the next time the reader connects.
void StatsClient::set_port(std::uint16_t port) { port_->store(port); }

}  // namespace vk::stats
