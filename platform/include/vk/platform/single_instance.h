// One running copy per user: a lock held for the life of the process.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace vk::platform {

enum class InstanceGuard {
  first,            // this process holds the guard until it ends
  already_running,  // another process holds it
  failed,           // the guard could not be opened; error says why
};

struct InstanceGuardResult {
  InstanceGuard state = InstanceGuard::failed;
  std::string error;
};

// The lock file that stands for a named mutex: in $XDG_RUNTIME_DIR when that
// is an absolute folder, else in a folder only the user may write
// ($XDG_CACHE_HOME or ~/.cache, then "vostel-kova"), so another user cannot
// take the name first; with no home either, the temporary folder with the
// user id in the name.
std::filesystem::path single_instance_lock_path(std::string_view mutex_name);

// Where the first instance listens for later starts: beside the lock file.
std::filesystem::path single_instance_socket_path(std::string_view mutex_name);

// The first instance opens its listening socket (only the guard's holder may:
// a stale socket at the path is replaced). Its descriptor, close-on-exec.
std::expected<int, std::string> listen_for_later_starts(std::string_view mutex_name);

// Waits for later starts on that socket until stop is requested, and calls
// on_start for each one made by this same user; others are ignored.
void serve_later_starts(int listener, std::stop_token stop, const std::function<void()>& on_start);

// A later start tells the running instance it was started again (so it can
// show its window); false when no instance took the word.
bool tell_running_instance(std::string_view mutex_name);

// Takes the named guard. The lock file is opened close-on-exec, so programs
// this process starts never hold it.
InstanceGuardResult acquire_single_instance_guard(std::string_view mutex_name);

}  // namespace vk::platform
