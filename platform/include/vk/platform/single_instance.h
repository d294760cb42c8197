// One running copy per user: a lock held for the life of the process.
#pragma once

#include <filesystem>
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

// Takes the named guard. The lock file is opened close-on-exec, so programs
// this process starts never hold it.
InstanceGuardResult acquire_single_instance_guard(std::string_view mutex_name);

}  // namespace vk::platform
