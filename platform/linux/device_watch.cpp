#include "vk/platform/device_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace vk::platform {

namespace fs = std::filesystem;

namespace {

// Nodes created, removed or renamed, and changed permissions: the device
// manager often makes a node readable only after creating it.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB | IN_ONLYDIR;
constexpr std::string_view kInputFolder = "input";

}  // namespace

struct DeviceWatch::Impl {
  int fd = -1;
  // Watch descriptors of the given folders and of their "input" folders
  // (-1 while one does not exist).
  struct Folder {
    fs::path path;
    int watch = -1;
    int input_watch = -1;
  };
  std::vector<Folder> folders;

  ~Impl() {
    if (fd >= 0) ::close(fd);
  }

  void watch_input_folder(Folder& f) {
    if (f.input_watch < 0) f.input_watch = ::inotify_add_watch(fd, (f.path / kInputFolder).c_str(), kMask);
  }

  // Takes every notice that came; an "input" folder that appeared is
  // watched from now on, one that went is forgotten.
  void drain() {
    alignas(inotify_event) char buf[4096];
    while (true) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (char* p = buf; p < buf + n;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        p += sizeof(inotify_event) + event->len;
        for (Folder& f : folders) {
          if (event->wd == f.input_watch && (event->mask & IN_IGNORED)) f.input_watch = -1;
          const bool names_input = event->len > 0 && std::string_view(event->name) == kInputFolder;
          if (event->wd == f.watch && names_input && (event->mask & (IN_CREATE | IN_MOVED_TO))) {
            watch_input_folder(f);
          }
        }
      }
    }
  }
};

std::unique_ptr<DeviceWatch> DeviceWatch::open_input_devices() { return open({"/dev"}); }

std::unique_ptr<DeviceWatch> DeviceWatch::open(const std::vector<fs::path>& folders) {
  auto impl = std::make_unique<Impl>();
  impl->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (impl->fd < 0) return nullptr;
  for (const auto& path : folders) {
    Impl::Folder f{path, ::inotify_add_watch(impl->fd, path.c_str(), kMask), -1};
    if (f.watch < 0) continue;
    // Watched after its parent, so an "input" folder made meanwhile is
    // either seen here or reported by the parent.
    impl->watch_input_folder(f);
    impl->folders.push_back(std::move(f));
  }
  if (impl->folders.empty()) return nullptr;
  return std::unique_ptr<DeviceWatch>(new DeviceWatch(std::move(impl)));
}

DeviceWatch::DeviceWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DeviceWatch::~DeviceWatch() = default;

bool DeviceWatch::wait(std::optional<std::chrono::milliseconds> timeout) {
  pollfd p{impl_->fd, POLLIN, 0};
  const int ms = timeout ? static_cast<int>(std::max<long long>(0, timeout->count())) : -1;
  if (::poll(&p, 1, ms) <= 0) return false;
  impl_->drain();
  return true;
}

}  // namespace vk::platform
