#include "net/ws_client.h"

#include <curl/curl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <fmt/format.h>

#include <optional>

#include "net/io_steps.h"
#include "utils/service_settings.h"
#include "utils/text.h"

namespace vk::net {

namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using error_code = boost::system::error_code;

constexpr auto kWriteLimit = std::chrono::seconds(10);
constexpr auto kCloseLimit = std::chrono::seconds(1);

const std::atomic<bool> kRunning{true};

struct Target {
  bool tls = false;
  std::string host;  // as written, brackets of an IPv6 address included
  std::string port;
  std::string target;  // path and query
  bool default_port = true;
};

using UrlPtr = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::optional<std::string> url_part(CURLU* u, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(u, part, &value, 0) != CURLUE_OK) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

// Sets the URL (relative ones against the one held) and reads it as a target.
Result<Target> set_target(CURLU* u, const std::string& url) {
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return fail(fmt::format("invalid URL '{}'", url));
  }
  Target t;
  std::string scheme = url_part(u, CURLUPART_SCHEME).value_or("");
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "ws" && scheme != "wss") return fail(fmt::format("unsupported URL scheme '{}'", scheme));
  t.tls = scheme == "wss";
  auto host = url_part(u, CURLUPART_HOST);
  if (!host || host->empty()) return fail(fmt::format("invalid URL '{}'", url));
  t.host = *host;
  auto port = url_part(u, CURLUPART_PORT);
  t.default_port = !port;
  t.port = port.value_or(t.tls ? "443" : "80");
  t.target = url_part(u, CURLUPART_PATH).value_or("/");
  if (t.target.empty()) t.target = "/";
  if (auto query = url_part(u, CURLUPART_QUERY)) t.target += "?" + *query;
  return t;
}

std::string bare_host(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// Waits for one operation; false with "timed out" when the deadline came first.
template <class Cancel>
Result<void> wait(asio::io_context& io, const bool& done, const error_code& result, Clock::time_point deadline,
                  Cancel cancel) {
  if (!run_until(io, done, deadline, kRunning, cancel)) return fail("timed out");
  if (result) return fail(result.message());
  return {};
}

template <class Ws>
class Connection final : public WsConnection {
 public:
  Connection(std::unique_ptr<asio::io_context> io, std::unique_ptr<ssl::context> tls, std::unique_ptr<Ws> ws)
      : io_(std::move(io)), tls_(std::move(tls)), ws_(std::move(ws)) {}

  ~Connection() override {
    error_code ignored;
    beast::get_lowest_layer(*ws_).close(ignored);
    io_->restart();
    io_->run();  // lets the cancelled handlers finish before the stream goes
  }

  ReadResult read(std::chrono::milliseconds wait_for) override {
    // One read stays pending across calls: a cancelled read breaks the stream.
    if (!read_pending_) {
      buffer_.clear();
      read_pending_ = true;
      read_done_ = false;
      ws_->async_read(buffer_, [this](const error_code& e, size_t) {
        read_error_ = e;
        read_done_ = true;
      });
    }
    if (!read_done_) {
      io_->restart();
      io_->run_for(wait_for);
    }
    if (!read_done_) return {};
    read_pending_ = false;
    if (read_error_ == websocket::error::closed) return {ReadKind::Closed, {}, {}};
    if (read_error_) return {ReadKind::Error, {}, read_error_.message()};
    std::string data = beast::buffers_to_string(buffer_.data());
    // Text frames were checked by the stream; binary ones are made text here.
    if (!ws_->got_text()) data = text::utf8_lossy(data);
    return {ReadKind::Message, std::move(data), {}};
  }

  bool send_text(std::string_view text) override {
    bool done = false;
    error_code result;
    ws_->text(true);
    ws_->async_write(asio::buffer(text.data(), text.size()), [&](const error_code& e, size_t) {
      result = e;
      done = true;
    });
    return wait(*io_, done, result, Clock::now() + kWriteLimit, [&] { close_socket(); }).has_value();
  }

  void send_close() override {
    bool done = false;
    error_code result;
    ws_->async_close(websocket::close_reason(websocket::close_code::none), [&](const error_code& e) {
      result = e;
      done = true;
    });
    // The Close goes out at once; the answer is not waited for long.
    (void)wait(*io_, done, result, Clock::now() + kCloseLimit, [&] { close_socket(); });
  }

 private:
  void close_socket() {
    error_code ignored;
    beast::get_lowest_layer(*ws_).close(ignored);
  }

  std::unique_ptr<asio::io_context> io_;
  std::unique_ptr<ssl::context> tls_;
  std::unique_ptr<Ws> ws_;
  beast::flat_buffer buffer_;
  bool read_pending_ = false;
  bool read_done_ = false;
  error_code read_error_;
};

struct Attempt {
  std::unique_ptr<WsConnection> connection;
  std::optional<std::string> redirect;  // the Location of a 3xx answer
};

// TCP (and TLS) are up: the opening handshake, with no header beyond the
// protocol's own.
template <class Ws>
Result<Attempt> handshake(std::unique_ptr<asio::io_context> io, std::unique_ptr<ssl::context> tls,
                          std::unique_ptr<Ws> ws, const Target& t, Clock::time_point deadline) {
  ws->set_option(websocket::stream_base::decorator(
      [](websocket::request_type& request) { request.erase(beast::http::field::user_agent); }));
  websocket::response_type response;
  bool done = false;
  error_code result;
  std::string host = t.default_port ? t.host : t.host + ":" + t.port;
  ws->async_handshake(response, host, t.target, [&](const error_code& e) {
    result = e;
    done = true;
  });
  auto waited = wait(*io, done, result, deadline, [&] {
    error_code ignored;
    beast::get_lowest_layer(*ws).close(ignored);
  });
  if (!waited) {
    // The stream goes before the context it runs on.
    ws.reset();
    tls.reset();
    io.reset();
    unsigned status = response.result_int();
    if (done && status >= 300 && status <= 399) {
      auto location = response.find(beast::http::field::location);
      if (location != response.end()) return Attempt{nullptr, std::string(location->value())};
      return fail(fmt::format("redirect {} without a Location", status));
    }
    return std::unexpected(waited.error());
  }
  auto connection = std::make_unique<Connection<Ws>>(std::move(io), std::move(tls), std::move(ws));
  return Attempt{std::move(connection), std::nullopt};
}

Result<Attempt> attempt(const Target& t, Clock::time_point deadline) {
  auto io = std::make_unique<asio::io_context>();
  tcp::resolver::results_type endpoints;
  bool done = false;
  error_code result;
  {
    // The resolver goes before the context can be handed on.
    tcp::resolver resolver(*io);
    resolver.async_resolve(bare_host(t.host), t.port, [&](const error_code& e, tcp::resolver::results_type r) {
      result = e;
      endpoints = std::move(r);
      done = true;
    });
    if (auto w = wait(*io, done, result, deadline, [&] { resolver.cancel(); }); !w) return std::unexpected(w.error());
  }

  auto connect = [&](tcp::socket& socket) -> Result<void> {
    bool connected = false;
    error_code e;
    asio::async_connect(socket, endpoints, [&](const error_code& ec, const tcp::endpoint&) {
      e = ec;
      connected = true;
    });
    auto w = wait(*io, connected, e, deadline, [&] {
      error_code ignored;
      socket.close(ignored);
    });
    if (!w) return w;
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    return {};
  };

  if (!t.tls) {
    auto ws = std::make_unique<websocket::stream<tcp::socket>>(*io);
    if (auto c = connect(ws->next_layer()); !c) return std::unexpected(c.error());
    return handshake(std::move(io), nullptr, std::move(ws), t, deadline);
  }

  auto tls = std::make_unique<ssl::context>(ssl::context::tls_client);
  error_code ignored;
  tls->set_default_verify_paths(ignored);
  if (auto ca = service_settings::ca_bundle()) tls->load_verify_file(*ca, ignored);
  tls->set_verify_mode(ssl::verify_peer);
  using TlsWs = websocket::stream<beast::ssl_stream<tcp::socket>>;
  auto ws = std::make_unique<TlsWs>(*io, *tls);
  std::string name = bare_host(t.host);
  SSL_set_tlsext_host_name(ws->next_layer().native_handle(), name.c_str());
  ws->next_layer().set_verify_callback(ssl::host_name_verification(name));
  if (auto c = connect(beast::get_lowest_layer(*ws)); !c) return std::unexpected(c.error());
  done = false;
  ws->next_layer().async_handshake(ssl::stream_base::client, [&](const error_code& e) {
    result = e;
    done = true;
  });
  if (auto w = wait(*io, done, result, deadline,
                    [&] {
                      error_code e;
                      beast::get_lowest_layer(*ws).close(e);
                    });
      !w) {
    return std::unexpected(w.error());
  }
  return handshake(std::move(io), std::move(tls), std::move(ws), t, deadline);
}

}  // namespace

Result<std::unique_ptr<WsConnection>> ws_connect(const std::string& url, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  UrlPtr u(curl_url(), &curl_url_cleanup);
  if (!u) return fail("out of memory");
  std::string next = url;
  for (int redirects = 0;; ++redirects) {
    auto target = set_target(u.get(), next);
    if (!target) return std::unexpected(target.error());
    auto outcome = attempt(*target, deadline);
    if (!outcome) return std::unexpected(outcome.error());
    if (outcome->connection) return std::move(outcome->connection);
    if (redirects == kMaxWsRedirects) return fail("too many redirects");
    next = std::move(*outcome->redirect);
  }
}

}  // namespace vk::net
