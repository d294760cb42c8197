/*
 * Runs two scripted loopback servers: a raw stream that keeps each request head and hands the
 * socket to a script, and a WebSocket server that records header names, pongs and frames. The
 * listener passes each connection's descriptor to serve, and mutex_ guards the vectors that serve
 * fills while tests take copies. listener_ is the last member, so it is built after the state
 * serve uses and destroyed before it. The destructors therefore raise the stop flag first, which
 * lets running serve calls finish.
 */
#include "support/stats_api_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>

namespace vk::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

StatsStreamServer::StatsStreamServer(Script script, std::uint16_t port)
    : script_(std::move(script)), listener_([this](int fd) { serve(fd); }, port) {}

// A connection in serve's closing loop notices the flag within its 100 ms receive timeout.
StatsStreamServer::~StatsStreamServer() { stopping_ = true; }

std::vector<std::string> StatsStreamServer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void StatsStreamServer::serve(int fd) {
  // Each receive gives up after five seconds, so a silent client cannot block forever.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string request = receive_head(fd);
  // A port probe connects and hangs up without asking for anything.
  if (request.empty()) return;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  if (!script_(fd, connections_++)) return;
  // The shorter timeout makes the loop look at stopping_ about ten times a second.
  tv = {0, 100000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buf[4096];
  while (!stopping_) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Zero means the client hung up and EAGAIN is just the timeout. Bytes that arrive here are
    // discarded.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
  }
}

namespace {

// Uses Beast's throwing calls, so a lost connection leaves the script as an exception that serve
// catches. It borrows the stream and must not outlive it.
class BeastPeer final : public WsPeer {
 public:
  explicit BeastPeer(websocket::stream<tcp::socket>& ws) : ws_(ws) {}
  void send_text(std::string_view message) override {
    // The text or binary mode sticks to the stream, so each send sets it anew.
    ws_.text(true);
    ws_.write(asio::buffer(message.data(), message.size()));
  }
  void send_binary(std::string_view message) override {
    ws_.binary(true);
    ws_.write(asio::buffer(message.data(), message.size()));
  }
  void ping(std::string_view payload) override { ws_.ping(websocket::ping_data(payload.data(), payload.size())); }
  void close() override { ws_.close(websocket::close_code::normal); }

 private:
  websocket::stream<tcp::socket>& ws_;
};

}  // namespace

StatsWsServer::StatsWsServer(Script script, std::uint16_t port)
    : script_(std::move(script)), listener_([this](int fd) { serve(fd); }, port) {}

StatsWsServer::~StatsWsServer() {
  // Ends the connections' blocked reads, so the listener can wait for them.
  std::lock_guard lock(mutex_);
  stopping_ = true;
  // shutdown acts on the connection rather than the descriptor, so it also wakes reads on the
  // stream's duplicate. Holding the lock means a connection is either listed here or sees
  // stopping_ and leaves.
  for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
}

std::vector<std::string> StatsWsServer::pongs() {
  std::lock_guard lock(mutex_);
  return pongs_;
}

std::vector<std::vector<std::string>> StatsWsServer::handshake_headers() {
  std::lock_guard lock(mutex_);
  return handshake_headers_;
}

std::vector<std::string> StatsWsServer::frames() {
  std::lock_guard lock(mutex_);
  return frames_;
}

void StatsWsServer::serve(int fd) {
  asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  boost::system::error_code ec;
  // The listener closes its descriptor after this returns; the stream owns a copy.
  ws.next_layer().assign(tcp::v4(), ::dup(fd), ec);
  if (ec) return;
  {
    std::lock_guard lock(mutex_);
    // A client that reconnects while the server ends would otherwise wait
    // in a read nobody ends, and the listener waits for it.
    if (stopping_) return;
    open_.push_back(fd);
  }
  // Off the list before the listener closes the descriptor.
  struct Forget {
    StatsWsServer* server;
    int fd;
    ~Forget() {
      // This runs on every return from serve, so serve must not hold the mutex when it returns.
      std::lock_guard lock(server->mutex_);
      std::erase(server->open_, fd);
    }
  } forget{this, fd};
  beast::flat_buffer head;
  beast::http::request<beast::http::string_body> request;
  // Reading the request separately exposes its header fields; accept then answers that same
  // request.
  beast::http::read(ws.next_layer(), head, request, ec);
  if (ec) return;
  {
    std::vector<std::string> names;
    for (const auto& field : request) names.emplace_back(field.name_string());
    std::lock_guard lock(mutex_);
    handshake_headers_.push_back(std::move(names));
  }
  ws.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
    if (kind != websocket::frame_type::pong) return;
    std::lock_guard lock(mutex_);
    pongs_.emplace_back(payload);
  });
  ws.accept(request, ec);
  if (ec) return;
  // The script gets the count before the increment, so the first connection is 0.
  int index = handshakes_++;
  BeastPeer peer(ws);
  try {
    if (script_) script_(peer, index);
  } catch (const std::exception&) {
    return;  // the client went away while the script wrote
  }
  beast::flat_buffer buffer;
  while (true) {
    // read appends to the buffer, so without this the previous frame would be repeated.
    buffer.clear();
    ws.read(buffer, ec);
    if (ec) return;
    // Updated before the frame is listed, so a test waiting on frames() does not look too early.
    all_text_ = all_text_ && ws.got_text();
    std::string frame = beast::buffers_to_string(buffer.data());
    {
      std::lock_guard lock(mutex_);
      frames_.push_back(frame);
    }
    // got_text still describes the message just read; binary frames are recorded but not echoed.
    if (echo && ws.got_text()) {
      ws.text(true);
      ws.write(asio::buffer(frame), ec);
      if (ec) return;
    }
  }
}

}  // namespace vk::test
