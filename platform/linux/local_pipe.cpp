/*
 * A client for Unix stream sockets that sends and receives whole buffers. connect_local_pipe tries
 * the paths in order and returns the first connection whose server runs under the expected user
 * id, switched to blocking mode with both timeouts set. LocalPipe owns the descriptor, with -1 for
 * none, and closes it when destroyed.
 */
#include "vk/platform/local_pipe.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vk::platform {

namespace {

std::string errno_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// Splits milliseconds into seconds and microseconds: 1500 ms gives 1 s and 500000 us. The kernel
// reads zero as no timeout at all.
void set_timeout(int fd, int option, std::chrono::milliseconds t) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(t.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

}  // namespace

LocalPipe::LocalPipe(LocalPipe&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LocalPipe& LocalPipe::operator=(LocalPipe&& other) noexcept {
  // The descriptor held so far moves into other and is closed when that object goes.
  std::swap(fd_, other.fd_);
  return *this;
}

LocalPipe::~LocalPipe() {
  if (fd_ >= 0) ::close(fd_);
}

// send may take just part of the bytes, so the loop drops what went out and goes on. A timeout
// arrives as an errno and ends the call, perhaps after part was sent.
std::expected<void, std::string> LocalPipe::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // No SIGPIPE: a peer that went away is an error like any other.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno_text(errno));
    if (n == 0) return std::unexpected("failed to write whole buffer");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::expected<void, std::string> LocalPipe::read_exact(char* out, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::recv(fd_, out, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno_text(errno));
    // Zero means the peer closed the connection before size bytes had come.
    if (n == 0) return std::unexpected("failed to fill whole buffer");
    out += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

std::optional<LocalPipe> connect_local_pipe(const std::vector<std::filesystem::path>& paths,
                                            const LocalPipeOptions& options) {
  for (const auto& path : paths) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& p = path.native();
    // Leaves room for the terminating zero: with Linux's 108-byte sun_path, a path may have at
    // most 107 bytes. Longer ones are skipped, not cut.
    if (p.size() >= sizeof addr.sun_path) continue;
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    // Non-blocking, so a server whose backlog is full is skipped, not waited on.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::nullopt;
    // From here on the pipe owns fd, so each continue below closes it.
    LocalPipe pipe(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) continue;
    // In a shared folder another account could serve the path and read what we send.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != options.peer_uid) continue;
    // Back to blocking mode, because the timeouts set next have no effect on a non-blocking
    // socket.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) continue;
    set_timeout(fd, SO_RCVTIMEO, options.read_timeout);
    set_timeout(fd, SO_SNDTIMEO, options.write_timeout);
    return pipe;
  }
  return std::nullopt;
}

std::uint32_t current_user_id() { return static_cast<std::uint32_t>(::getuid()); }

}  // namespace vk::platform
