#include "vk/platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vk/platform/known_folders.h"

namespace vk::platform {

std::filesystem::path single_instance_lock_path(std::string_view mutex_name) {
  // "Global\" is a Windows namespace; the rest of the name is the lock's.
  std::string name(mutex_name);
  if (auto slash = name.rfind('\\'); slash != std::string::npos) name = name.substr(slash + 1);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    std::filesystem::path dir(runtime);
    std::error_code ec;
    if (dir.is_absolute() && std::filesystem::is_directory(dir, ec)) return dir / (name + ".lock");
  }
  if (auto cache = cache_home_dir()) return *cache / "vostel-kova" / (name + ".lock");
  return temp_dir() / (name + "-" + std::to_string(::getuid()) + ".lock");
}

InstanceGuardResult acquire_single_instance_guard(std::string_view mutex_name) {
  std::filesystem::path path = single_instance_lock_path(mutex_name);
  if (auto cache = cache_home_dir(); cache && path.parent_path() == *cache / "vostel-kova") {
    std::error_code ec;
    std::filesystem::create_directories(*cache, ec);
    if (::mkdir(path.parent_path().c_str(), 0700) != 0 && errno != EEXIST) {
      return {InstanceGuard::failed, path.parent_path().string() + ": " + std::strerror(errno)};
    }
  }
  // O_NOFOLLOW: in a shared temporary folder a planted link must not redirect the lock.
  int fd;
  do {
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
