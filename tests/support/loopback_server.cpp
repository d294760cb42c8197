/*
 * Accepts connections on one thread and serves each on another, over plain TCP or TLS. The HTTP
 * server takes one request per connection, records it, asks the handler and closes after the
 * reply. Handlers can therefore run at the same time, and the record is guarded by a mutex. A
 * TestCa given to a server is only pointed to, so it must outlive that server.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "utils/text.h"

namespace vk::test {

namespace {

// With port 0 the kernel picks a free port, and getsockname reads back which one; `bound` is in
// host byte order. The caller owns the descriptor.
int bind_loopback(std::uint16_t port, std::uint16_t& bound) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("bind on 127.0.0.1 failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  bound = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

LoopbackListener::LoopbackListener(OnConnection on_connection, std::uint16_t port)
    : on_connection_(std::move(on_connection)) {
  // Binding and listening happen before the thread starts, so a client can connect as soon as the
  // constructor returns, and errors reach the caller as exceptions.
  listen_fd_ = bind_loopback(port, port_);
  if (::listen(listen_fd_, 16) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("listen failed");
  }
  thread_ = std::thread([this] {
    std::vector<std::thread> connections;
    while (!stopping_) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        // The destructor sets the flag before it wakes the accept, so a failure caused by stopping
        // is seen as such here; after other failures the loop tries again.
        if (stopping_) break;
        continue;
      }
      connections.emplace_back([this, fd] {
        on_connection_(fd);
        ::close(fd);
      });
    }
    // Waits for every callback, so none runs once the listener is gone. A callback that blocks
    // holds up the destructor too.
    for (auto& t : connections) t.join();
  });
}

LoopbackListener::~LoopbackListener() {
  stopping_ = true;
  // Wakes the blocked accept.
  ::shutdown(listen_fd_, SHUT_RDWR);
  // The descriptor is closed only after the join, so its number cannot be reused while the accept
  // thread still works with it.
  thread_.join();
  ::close(listen_fd_);
}

std::uint16_t unused_loopback_port() {
  std::uint16_t port = 0;
  ::close(bind_loopback(0, port));
  return port;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // One send may take only part of the bytes. MSG_NOSIGNAL turns a vanished peer into an error
    // result, where SIGPIPE would end the test program.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::optional<std::string> HttpRequestSeen::header(std::string_view name) const {
  // The first match wins when a header was sent more than once.
  for (const auto& [k, v] : headers) {
    if (text::iequals_ascii(k, name)) return v;
  }
  return std::nullopt;
}

namespace {

// One accepted connection, plain or TLS.
class Stream {
 public:
  // The TLS handshake happens here, on the connection's own thread. SSL_set_fd leaves closing the
  // descriptor to its owner, the listener.
  Stream(int fd, const TestCa* tls) : fd_(fd) {
    if (tls == nullptr) return;
    ssl_ = SSL_new(static_cast<SSL_CTX*>(tls->server_context()));
    SSL_set_fd(ssl_, fd);
    if (SSL_accept(ssl_) != 1) failed_ = true;
  }
  ~Stream() {
    if (ssl_ != nullptr) {
      // OpenSSL forbids a shutdown after a failed handshake.
      if (!failed_) SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
  }
  bool ok() const { return !failed_; }
  long read(char* buf, size_t n) {
    if (ssl_ != nullptr) return SSL_read(ssl_, buf, static_cast<int>(n));
    return ::recv(fd_, buf, n, 0);
  }
  bool write(std::string_view bytes) {
    if (ssl_ == nullptr) return send_all(fd_, bytes);
    // SSL_write is not defined for zero bytes, so an empty write succeeds without calling it.
    return bytes.empty() || SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) > 0;
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  bool failed_ = false;
};

}  // namespace

// The listener is the last member: it starts when the mutex and the record already exist, and it
// is destroyed first, joining its threads while they still do.
LoopbackHttpServer::LoopbackHttpServer(Handler handler, const TestCa* tls)
    : handler_(std::move(handler)), tls_(tls), listener_([this](int fd) { serve(fd); }) {}

std::string LoopbackHttpServer::base_url() const {
  return std::string(tls_ != nullptr ? "https" : "http") + "://127.0.0.1:" + std::to_string(listener_.port());
}

std::vector<HttpRequestSeen> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t LoopbackHttpServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::string receive_head(int fd) {
  std::string data;
  char buf[4096];
  while (data.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

void LoopbackHttpServer::serve(int fd) {
  Stream stream(fd, tls_);
  if (!stream.ok()) return;
  std::string data;
  char buf[4096];
  while (data.find("\r\n\r\n") == std::string::npos) {
    long n = stream.read(buf, sizeof buf);
    // A peer that leaves before the end of the head is neither recorded nor answered.
    if (n <= 0) return;
    data.append(buf, static_cast<size_t>(n));
  }
  HttpRequestSeen seen;
  size_t head_end = data.find("\r\n\r\n");
  std::string_view head(data.data(), head_end);
  size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  size_t sp1 = request_line.find(' ');
  size_t sp2 = request_line.find(' ', sp1 + 1);
  seen.method = std::string(request_line.substr(0, sp1));
  // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 6 - 3 - 1 = 2 characters
  // "/a".
  seen.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  // The head stops before the empty line, so its last header has no line end after it; that npos
  // finishes the loop. Lines without a colon are skipped.
  while (line_end != std::string_view::npos) {
    size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string_view line = head.substr(start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    seen.headers.emplace_back(std::string(line.substr(0, colon)), std::string(text::trim(line.substr(colon + 1))));
  }
  size_t length = 0;
  if (auto declared = seen.header("Content-Length")) length = std::strtoull(declared->c_str(), nullptr, 10);
  // The reads above may already have taken part of the body; the loop fetches the rest, up to the
  // declared length or until the peer stops.
  seen.body = data.substr(head_end + 4);
  while (seen.body.size() < length) {
    long n = stream.read(buf, sizeof buf);
    if (n <= 0) break;
    seen.body.append(buf, static_cast<size_t>(n));
  }
  {
    // Recorded before the handler is asked, so a client that has its reply finds the request
    // counted. The lock ends first, so a handler may call requests() itself.
    std::lock_guard lock(mutex_);
    requests_.push_back(seen);
  }
  HttpReply reply = handler_(seen);
  if (reply.raw) {
    stream.write(*reply.raw);
    return;
  }
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\n";
  bool typed = std::any_of(reply.headers.begin(), reply.headers.end(),
                           [](const auto& h) { return text::iequals_ascii(h.first, "Content-Type"); });
  if (!typed) out += "Content-Type: application/json\r\n";
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(reply.content_length.value_or(reply.body.size())) +
         "\r\nConnection: close\r\n\r\n" + reply.body;
  stream.write(out);
}

namespace {

EVP_PKEY* new_key() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) throw std::runtime_error("key generation failed");
  return key;
}

// Needs the issuer as context for the extension; a self-signed certificate passes itself.
// X509_add_ext stores a copy, so this one is freed.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("certificate extension failed");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* new_certificate(const char* common_name, EVP_PKEY* key, X509* issuer, long serial) {
  X509* cert = X509_new();
  // The field counts from zero: 2 means version 3, the one that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from an hour ago, which leaves room for small clock differences. Without an issuer the
  // certificate names itself.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  return cert;
}

}  // namespace

TestCa::TestCa(std::vector<std::string> names) {
  // Process id and object address keep the folders of parallel test programs and of several live
  // objects apart.
  dir_ = (std::filesystem::temp_directory_path() / ("vk-ca-" + std::to_string(::getpid()) + "-" +
                                                    std::to_string(reinterpret_cast<uintptr_t>(this))))
             .string();
  std::filesystem::create_directories(dir_);
  ca_file_ = dir_ + "/ca.pem";

  EVP_PKEY* ca_key = new_key();
  X509* ca = new_certificate("Vostel Kova test CA", ca_key, nullptr, 1);
  add_extension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  // Signed last, because the signature covers the extensions.
  X509_sign(ca, ca_key, EVP_sha256());

  EVP_PKEY* key = new_key();
  X509* cert = new_certificate("localhost", key, ca, 2);
  std::string san = "DNS:localhost,IP:127.0.0.1";
  for (const auto& n : names) san += ",DNS:" + n;
  add_extension(cert, ca, NID_subject_alt_name, san.c_str());
  add_extension(cert, ca, NID_basic_constraints, "CA:FALSE");
  add_extension(cert, ca, NID_ext_key_usage, "serverAuth");
  X509_sign(cert, ca_key, EVP_sha256());

  FILE* f = std::fopen(ca_file_.c_str(), "w");
  if (f == nullptr) throw std::runtime_error("cannot write the CA file");
  PEM_write_X509(f, ca);
  std::fclose(f);

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, cert);
  SSL_CTX_add1_chain_cert(ctx, ca);
  SSL_CTX_use_PrivateKey(ctx, key);
  context_ = ctx;
  // The context holds its own references, so these can go.
  X509_free(cert);
  X509_free(ca);
  EVP_PKEY_free(key);
  EVP_PKEY_free(ca_key);
}

TestCa::~TestCa() {
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

}  // namespace vk::test
