// The running processes, read from /proc. The game runs under Wine or Proton,
// so a process is named after the last part of argv[0] (a Windows path there),
// and its executable path comes from argv[0] mapped through its Wine prefix.
// Every call lists /proc again; a name is read from the command line only for
// a process not seen before or whose comm changed. Kernel threads cannot
// exec, so their comm is read again only when their id may have been given
// to a new process since the last scan. Pollers that can take a scan a
// moment old share the last one instead (SharedScans).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::processes {

struct ProcessEntry {
  std::uint32_t pid = 0;
  std::string name;  // bytes as the system gives them; usually UTF-8
};

// Every running process in ascending process-id order; empty when /proc
// cannot be listed. A process that ends while it is read is left out.
// Inside a SharedScans scope of the calling thread, the last scan.
std::vector<ProcessEntry> list_processes();

// While it lives, list_processes on this thread gives the last scan of any
// thread when that is at most max_age old, and scans only otherwise. The
// pollers' passes ask the process list the same question many times over
// (and the focus cache asks it twice a second): they share one scan.
class SharedScans {
 public:
  explicit SharedScans(std::chrono::milliseconds max_age);
  ~SharedScans();
  SharedScans(const SharedScans&) = delete;
  SharedScans& operator=(const SharedScans&) = delete;

 private:
  std::optional<std::chrono::milliseconds> outer_;
};

// The id of the first process whose name, ASCII letters lower-cased, contains
// the name (lower-cased the same way); an empty name matches the first process.
std::optional<std::uint32_t> is_process_running(std::string_view name);

// The executable of a process: argv[0] mapped to a Linux path when it is a
// Windows path, else /proc/<pid>/exe, else argv[0] when it is absolute.
// None when the process is gone or none of these can be had.
std::optional<std::filesystem::path> process_executable_path(std::uint32_t pid);

// The Wine prefix a process runs in, from its environment: WINEPREFIX, else
// STEAM_COMPAT_DATA_PATH + "/pfx", else "<HOME>/.wine". None when the
// environment cannot be read or names no absolute folder.
std::optional<std::filesystem::path> process_wine_prefix(std::uint32_t pid);

// One variable of a process's environment; none when unset or unreadable.
std::optional<std::string> process_env_value(std::uint32_t pid, std::string_view name);

// The process's name by the rule below; none when it cannot be read.
std::optional<std::string> process_name(std::uint32_t pid);

// The name rule, on the raw /proc texts: the last part of argv[0] split on
// both "/" and "\", or comm when argv[0] gives nothing.
std::string process_name_from(std::string_view cmdline, std::string_view comm);

// "Z:\a\b" -> "/a/b"; "C:\x" -> "<prefix>/drive_c/x"; another drive letter ->
// "<prefix>/dosdevices/<letter>:/x", as Wine maps them. None when the text is
// not a drive path, or the drive needs a prefix and there is none.
std::optional<std::filesystem::path> windows_path_to_unix(std::string_view path,
                                                          const std::optional<std::filesystem::path>& prefix);

// Whether process ids handed out while the system's last-given id moved from
// `before` to `after` (wrapping past the largest id at most once) may include
// pid: only then can an id seen in two scans belong to another process.
bool pid_may_be_new(std::uint32_t before, std::uint32_t after, std::uint32_t pid);

// The value of one variable in NUL-separated "NAME=value" text.
std::optional<std::string> env_value_in(std::string_view environ_text, std::string_view name);

}  // namespace vk::processes
