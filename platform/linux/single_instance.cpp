/*
 * An exclusive flock on a per-user file decides which process is first, and a Unix socket beside
 * that file lets later processes knock on the first one's door. Both paths come from the same
 * mutex name, so processes meet only if they pass equal names. Listening removes a socket already
 * at the path, so it belongs after the lock is won; serving then uses the listener it returned. A
 * process that finds the lock taken can call tell_running_instance, where the bare connection is
 * the whole message and no bytes follow.
 */
#include "vk/platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stop_token>

#include "vk/platform/known_folders.h"

namespace vk::platform {

std::filesystem::path single_instance_lock_path(std::string_view mutex_name) {
  // "Global\" is a Windows namespace; the rest of the name is the lock's.
  std::string name(mutex_name);
  // Global\app becomes app; a name without a backslash is used whole.
  if (auto slash = name.rfind('\\'); slash != std::string::npos) name = name.substr(slash + 1);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    std::filesystem::path dir(runtime);
    std::error_code ec;
    if (dir.is_absolute() && std::filesystem::is_directory(dir, ec)) return dir / (name + ".lock");
  }
  if (auto cache = cache_home_dir()) return *cache / "vostel-kova" / (name + ".lock");
  // The temporary folder is shared between users, so the user id keeps their locks apart: app for
  // user 1000 gives app-1000.lock.
  return temp_dir() / (name + "-" + std::to_string(::getuid()) + ".lock");
}

std::filesystem::path single_instance_socket_path(std::string_view mutex_name) {
  return single_instance_lock_path(mutex_name).replace_extension(".sock");
}

namespace {

std::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its closing zero too, so one of exactly this size is refused; the zero
  // comes from the cleared struct.
  if (path.native().size() >= sizeof address.sun_path) return std::unexpected(path.string() + ": the path is too long");
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  return address;
}

}  // namespace

std::expected<int, std::string> listen_for_later_starts(std::string_view mutex_name) {
  std::filesystem::path path = single_instance_socket_path(mutex_name);
  auto fail = [&](int err) { return std::unexpected(path.string() + ": " + std::strerror(err)); };
  auto address = socket_address(path);
  if (!address) return std::unexpected(address.error());
  // Only a socket left by an instance that ended goes; anything else stays and we do without.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return fail(EEXIST);
    ::unlink(path.c_str());
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(errno);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 || ::listen(fd, 4) != 0) {
    // Saved first, because close may overwrite errno.
    int err = errno;
    ::close(fd);
    return fail(err);
  }
  ::chmod(path.c_str(), 0600);
  return fd;
}

void serve_later_starts(int listener, std::stop_token stop, const std::function<void()>& on_start) {
  // A stop wakes the wait, so it needs no timeout: the listener sleeps
  // until someone knocks. Without an eventfd it looks at the token every
  // 200 ms instead.
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  {
    // If the stop came earlier, this runs at once in this thread. The inner scope ends before wake
    // is closed, and the callback's destructor waits for a call in progress, so the write cannot
    // meet a closed descriptor.
    std::stop_callback on_stop(stop, [wake] {
      std::uint64_t one = 1;
      if (wake >= 0) (void)!::write(wake, &one, sizeof one);
    });
    while (!stop.stop_requested()) {
      pollfd p[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
      int ready = ::poll(p, wake >= 0 ? 2 : 1, wake >= 0 ? -1 : 200);
      if (ready <= 0) continue;
      // A listener that broke would wake the wait at once, forever.
      if (p[0].revents & (POLLERR | POLLNVAL)) break;
      if (!(p[0].revents & POLLIN)) continue;
      int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      ucred cred{};
      socklen_t len = sizeof cred;
      // The kernel records the credentials when the peer connects, so they can be read even if it
      // has already hung up.
      bool same_user = ::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
      ::close(peer);
      if (same_user) on_start();
    }
  }
  if (wake >= 0) ::close(wake);
}

bool tell_running_instance(std::string_view mutex_name) {
  auto address = socket_address(single_instance_socket_path(mutex_name));
  if (!address) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // True means the connection was queued on the listener, perhaps not yet accepted. Being
  // non-blocking, a full queue gives false instead of a wait.
  bool told = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
  ::close(fd);
  return told;
}

InstanceGuardResult acquire_single_instance_guard(std::string_view mutex_name) {
  std::filesystem::path path = single_instance_lock_path(mutex_name);
  if (auto cache = cache_home_dir(); cache && path.parent_path() == *cache / "vostel-kova") {
    std::error_code ec;
    // The error is not read here: without the parent folder, the mkdir below fails and reports it.
    std::filesystem::create_directories(*cache, ec);
    if (::mkdir(path.parent_path().c_str(), 0700) != 0 && errno != EEXIST) {
      return {InstanceGuard::failed, path.parent_path().string() + ": " + std::strerror(errno)};
    }
  }
  // O_NOFOLLOW: in a shared temporary folder a planted link must not redirect the lock.
  int fd;
  do {
    // O_CLOEXEC keeps programs started from this process from inheriting the descriptor, and with
    // it a lock that would outlive us.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {InstanceGuard::failed, path.string() + ": " + std::strerror(errno)};
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return {InstanceGuard::first, {}};  // fd stays open until the process ends
  int err = errno;
  ::close(fd);
  if (err == EWOULDBLOCK) return {InstanceGuard::already_running, {}};
  return {InstanceGuard::failed, path.string() + ": " + std::strerror(err)};
}

}  // namespace vk::platform
