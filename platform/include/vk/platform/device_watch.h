// Notice of devices arriving, going or changing, so a watcher with nothing
// attached can sleep until something is plugged in instead of asking over and
// over. One thread waits on a watch at a time.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace vk::platform {

class DeviceWatch {
 public:
  // The system's device folders where pads appear. None when the system
  // gives no such notice: then the caller keeps asking.
  static std::unique_ptr<DeviceWatch> open_input_devices();
  // Watches the given folders, and each folder's "input" subfolder once it
  // exists; none when no folder can be watched.
  static std::unique_ptr<DeviceWatch> open(const std::vector<std::filesystem::path>& folders);
  ~DeviceWatch();
  DeviceWatch(const DeviceWatch&) = delete;
  DeviceWatch& operator=(const DeviceWatch&) = delete;

  // Waits up to timeout (none: without limit) for an entry of a watched
  // folder to be created, removed, renamed or changed; true when one was,
  // and every notice that came so far is taken.
  bool wait(std::optional<std::chrono::milliseconds> timeout);

 private:
  struct Impl;
  explicit DeviceWatch(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vk::platform
