#include "game/processes.h"

#include <dirent.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <system_error>

#include "utils/text.h"
#include "vk/platform/known_folders.h"

namespace vk::processes {
namespace fs = std::filesystem;

namespace {

// Reads at most max_bytes of a /proc file; none when it cannot be opened or read.
std::optional<std::string> read_proc_file(const std::string& path, size_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[4096];
  bool ok = true;
  while (out.size() < max_bytes) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, max_bytes - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return out;
}

std::string proc_path(std::uint32_t pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

// argv[0] is all a name or a path needs; very long command lines are cut.
constexpr size_t kCmdlineLimit = 64 * 1024;
constexpr size_t kEnvironLimit = 1024 * 1024;

std::optional<std::string> argv0_of(std::uint32_t pid) {
  auto cmdline = read_proc_file(proc_path(pid, "cmdline"), kCmdlineLimit);
  if (!cmdline) return std::nullopt;
  return cmdline->substr(0, cmdline->find('\0'));
}

// A process's comm, opened relative to /proc and read in one go: it is at
// most 16 bytes, and a scan reads it for every process.
std::optional<std::string> read_comm(int proc_dir, std::uint32_t pid) {
  char path[32];
  auto [end, ec] = std::to_chars(path, path + 20, pid);
  std::memcpy(end, "/comm", 6);
  int fd = ::openat(proc_dir, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[64];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n < 0) return std::nullopt;
  return std::string(buf, static_cast<size_t>(n));
}

// The name from the command line; kernel threads and zombies have none, and
// take the comm already read.
std::optional<std::string> name_of(std::uint32_t pid, std::string_view comm) {
  auto cmdline = read_proc_file(proc_path(pid, "cmdline"), kCmdlineLimit);
  if (!cmdline) return std::nullopt;
  return process_name_from(*cmdline, comm);
}

bool is_drive_path(std::string_view p) {
  return p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' &&
         (p[2] == '\\' || p[2] == '/');
}

}  // namespace

std::optional<std::string> process_name(std::uint32_t pid) {
  auto comm = read_proc_file(proc_path(pid, "comm"), 64);
  if (!comm) return std::nullopt;
  return name_of(pid, *comm);
}

std::string process_name_from(std::string_view cmdline, std::string_view comm) {
  std::string_view argv0 = cmdline.substr(0, cmdline.find('\0'));
  size_t cut = argv0.find_last_of("/\\");
  std::string_view base = cut == std::string_view::npos ? argv0 : argv0.substr(cut + 1);
  if (!base.empty()) return std::string(base);
  if (comm.ends_with('\n')) comm.remove_suffix(1);
  return std::string(comm);
}

std::optional<fs::path> windows_path_to_unix(std::string_view path, const std::optional<fs::path>& prefix) {
  if (!is_drive_path(path)) return std::nullopt;
  char drive = text::ascii_lower(path[0]);
  fs::path out;
  if (drive == 'z') {
    out = "/";
  } else if (!prefix) {
    return std::nullopt;
  } else if (drive == 'c') {
    out = *prefix / "drive_c";
  } else {
    out = *prefix / "dosdevices" / (std::string(1, drive) + ":");
  }
  std::string_view rest = path.substr(3);
  while (!rest.empty()) {
    size_t sep = rest.find_first_of("\\/");
    std::string_view part = rest.substr(0, sep);
    if (!part.empty()) out /= part;
    rest = sep == std::string_view::npos ? std::string_view{} : rest.substr(sep + 1);
  }
  return out;
}

bool pid_may_be_new(std::uint32_t before, std::uint32_t after, std::uint32_t pid) {
  if (before == after) return false;
  return before < after ? pid > before && pid <= after : pid > before || pid <= after;
}

std::optional<std::string> env_value_in(std::string_view environ_text, std::string_view name) {
  size_t pos = 0;
  while (pos < environ_text.size()) {
    size_t end = environ_text.find('\0', pos);
    if (end == std::string_view::npos) end = environ_text.size();
    std::string_view entry = environ_text.substr(pos, end - pos);
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return std::string(entry.substr(name.size() + 1));
    }
    pos = end + 1;
  }
  return std::nullopt;
}

namespace {

// An open /proc/<pid>/comm. Read again from its start, it gives the
// process's comm now, or fails once that process has ended (even when a new
// process has taken its id): one read a scan instead of an open, a read and
// a close.
class CommFile {
 public:
  CommFile() = default;
  explicit CommFile(int fd) : fd_(fd) {}
  CommFile(CommFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  CommFile& operator=(CommFile&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~CommFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool is_open() const { return fd_ >= 0; }

  std::optional<std::string> read() const {
    char buf[64];
    ssize_t n;
    do {
      n = ::pread(fd_, buf, sizeof buf, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
  }

 private:
  int fd_ = -1;
};

// What every scan shares: the names of the processes the last scan saw, and
// that scan itself. Never destroyed: detached workers (the focus cache, the
// action bindings) may still scan while the process exits.
struct ScanMemory {
  struct Known {
    std::string comm;
    std::string name;
    CommFile file;  // the process's comm, kept open for the next scans
    bool kernel_thread = false;
  };
  size_t open_files = 0;
  std::mutex mutex;
  std::unordered_map<std::uint32_t, Known> known;
  std::vector<ProcessEntry> last;
  std::chrono::steady_clock::time_point last_at;
  bool have_last = false;
  // The system's last-given process id when the last scan listed /proc.
  std::optional<std::uint32_t> last_given;
};

ScanMemory& scan_memory() {
  static auto* const memory = new ScanMemory;
  return *memory;
}

// The age of a scan this thread's SharedScans scope accepts.
thread_local std::optional<std::chrono::milliseconds> t_shared_age;

std::vector<ProcessEntry> scan_processes();

}  // namespace

SharedScans::SharedScans(std::chrono::milliseconds max_age) : outer_(t_shared_age) { t_shared_age = max_age; }

SharedScans::~SharedScans() { t_shared_age = outer_; }

std::vector<ProcessEntry> list_processes() {
  if (t_shared_age) {
    ScanMemory& memory = scan_memory();
    std::lock_guard lock(memory.mutex);
    if (memory.have_last && std::chrono::steady_clock::now() - memory.last_at <= *t_shared_age) return memory.last;
  }
  return scan_processes();
}

namespace {

// Opened for keeping when there is room, so one scan never takes many of the
// process's file descriptors.
size_t kept_comm_files() {
  static const size_t kept = [] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return size_t{256};
    return std::min<size_t>(512, static_cast<size_t>(limit.rlim_cur) / 4);
  }();
  return kept;
}

CommFile open_comm(int proc_dir, std::uint32_t pid, bool keep) {
  if (!keep) return {};
  char path[32];
  auto [end, ec] = std::to_chars(path, path + 20, pid);
  std::memcpy(end, "/comm", 6);
  return CommFile(::openat(proc_dir, path, O_RDONLY | O_CLOEXEC));
}

// Read from its start again, /proc/loadavg ends with the last process id the
// system handed out (in this process's id space).
class LastGivenPid {
 public:
  LastGivenPid() {
    // Only when /proc shows this process's own id space does its id order
    // say anything about the ids listed there.
    char self[32] = {};
    if (::readlink("/proc/self", self, sizeof self - 1) <= 0 || std::to_string(::getpid()) != self) return;
    fd_ = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  }
  std::optional<std::uint32_t> read() const {
    if (fd_ < 0) return std::nullopt;
    char buf[128];
    ssize_t n;
    do {
      n = ::pread(fd_, buf, sizeof buf - 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return std::nullopt;
    std::string_view text(buf, static_cast<size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    text = text.substr(text.find_last_of(' ') + 1);
    std::uint32_t pid = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return pid;
  }

 private:
  int fd_ = -1;  // kept for the life of the process
};

// The kernel marks its own threads in the flags of /proc/<pid>/stat.
bool is_kernel_thread(int proc_dir, std::uint32_t pid) {
  constexpr unsigned long kKernelThreadFlag = 0x00200000;
  char path[32];
  auto [end, ec] = std::to_chars(path, path + 20, pid);
  std::memcpy(end, "/stat", 6);
  int fd = ::openat(proc_dir, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[512];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf - 1);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return false;
  std::string_view text(buf, static_cast<size_t>(n));
  // The fields after the name in parentheses: state, ppid, pgrp, session,
  // tty, tpgid, then the flags.
  size_t at = text.rfind(')');
  if (at == std::string_view::npos) return false;
  std::string_view rest = text.substr(at + 1);
  for (int field = 0; field < 7; ++field) {
    size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return false;
    rest.remove_prefix(start);
    if (field == 6) {
      unsigned long flags = 0;
      auto [ptr, fec] = std::from_chars(rest.data(), rest.data() + rest.size(), flags);
      return fec == std::errc() && (flags & kKernelThreadFlag) != 0;
    }
    rest.remove_prefix(std::min(rest.size(), rest.find(' ')));
  }
  return false;
}

// Past this gap between scans, ids may have gone round more than once.
constexpr auto kIdOrderTrusted = std::chrono::seconds(2);

std::vector<ProcessEntry> scan_processes() {
  static const LastGivenPid last_given_pid;
  DIR* dir = ::opendir("/proc");
  if (!dir) return {};
  std::vector<std::uint32_t> pids;
  while (dirent* e = ::readdir(dir)) {
    std::string_view n(e->d_name);
    std::uint32_t pid = 0;
    auto [ptr, ec] = std::from_chars(n.data(), n.data() + n.size(), pid);
    if (ec == std::errc() && ptr == n.data() + n.size() && pid != 0) pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());
  // Read after the listing: an id given out later is new at the next scan.
  const std::optional<std::uint32_t> last_given = last_given_pid.read();

  // Names of the processes seen by the last scan. A process's argv[0] does
  // not change without an exec, and an exec (or a new process under a
  // reused id) changes comm: only then is the command line, the costly
  // read, read again.
  using Known = ScanMemory::Known;
  ScanMemory& memory = scan_memory();
  std::lock_guard lock(memory.mutex);
  auto& known = memory.known;
  const auto now = std::chrono::steady_clock::now();
  const bool id_order_known = last_given && memory.last_given && memory.have_last &&
                              now - memory.last_at <= kIdOrderTrusted;
  // A kernel thread still listed under an id the system gave out to no one
  // since the last scan is the same thread, and keeps its name.
  auto same_kernel_thread = [&](std::uint32_t pid, const Known& k) {
    return k.kernel_thread && id_order_known && !pid_may_be_new(*memory.last_given, *last_given, pid);
  };
  std::unordered_map<std::uint32_t, Known> seen;
  seen.reserve(pids.size());
  std::vector<ProcessEntry> out;
  out.reserve(pids.size());
  size_t opened = 0;
  for (std::uint32_t pid : pids) {
    auto it = known.find(pid);
    if (it != known.end() && same_kernel_thread(pid, it->second)) {
      out.push_back({pid, it->second.name});
      seen.insert(known.extract(it));
      continue;
    }
    std::optional<std::string> comm;
    CommFile file;
    if (it != known.end() && it->second.file.is_open()) {
      comm = it->second.file.read();
      if (comm) file = std::move(it->second.file);
    }
    if (!comm) {
      // A new id, or a process under a reused one.
      file = open_comm(::dirfd(dir), pid, memory.open_files + opened < kept_comm_files());
      opened += file.is_open();
      comm = file.is_open() ? file.read() : read_comm(::dirfd(dir), pid);
      if (!comm) continue;  // ended meanwhile
    }
    if (it == known.end() || it->second.comm != *comm) {
      auto cmdline = read_proc_file(proc_path(pid, "cmdline"), kCmdlineLimit);
      if (!cmdline) continue;
      // Only a process without a command line can be a kernel thread.
      const bool kernel_thread = cmdline->empty() && is_kernel_thread(::dirfd(dir), pid);
      std::string name = process_name_from(*cmdline, *comm);
      it = known.insert_or_assign(pid, Known{std::move(*comm), std::move(name), {}, kernel_thread}).first;
    }
    it->second.file = std::move(file);
    out.push_back({pid, it->second.name});
    seen.insert(known.extract(it));
  }
  ::closedir(dir);
  known = std::move(seen);  // ids gone from /proc are forgotten, their files closed
  memory.open_files = 0;
  for (const auto& [pid, entry] : known) memory.open_files += entry.file.is_open();
  memory.last = out;
  memory.last_at = now;
  memory.have_last = true;
  memory.last_given = last_given;
  return out;
}

}  // namespace

std::optional<std::uint32_t> is_process_running(std::string_view name) {
  std::string wanted = text::ascii_lower(name);
  for (const auto& p : list_processes()) {
    if (text::ascii_lower(p.name).find(wanted) != std::string::npos) return p.pid;
  }
  return std::nullopt;
}

std::optional<std::string> process_env_value(std::uint32_t pid, std::string_view name) {
  auto environ_text = read_proc_file(proc_path(pid, "environ"), kEnvironLimit);
  if (!environ_text) return std::nullopt;
  return env_value_in(*environ_text, name);
}

std::optional<fs::path> process_wine_prefix(std::uint32_t pid) {
  auto environ_text = read_proc_file(proc_path(pid, "environ"), kEnvironLimit);
  if (!environ_text) return std::nullopt;
  auto absolute = [](std::optional<std::string> v) -> std::optional<fs::path> {
    if (!v || v->empty() || !fs::path(*v).is_absolute()) return std::nullopt;
    return fs::path(*v);
  };
  if (auto v = env_value_in(*environ_text, "WINEPREFIX"); v && !v->empty()) return absolute(v);
  if (auto v = env_value_in(*environ_text, "STEAM_COMPAT_DATA_PATH"); v && !v->empty()) {
    auto dir = absolute(v);
    if (!dir) return std::nullopt;
    return *dir / "pfx";
  }
  auto home = absolute(env_value_in(*environ_text, "HOME"));
  if (!home) home = absolute(platform::home_dir().transform([](const fs::path& p) { return p.string(); }));
  if (!home) return std::nullopt;
  return *home / ".wine";
}

std::optional<fs::path> process_executable_path(std::uint32_t pid) {
  auto argv0 = argv0_of(pid);
  if (!argv0) return std::nullopt;
  if (is_drive_path(*argv0)) return windows_path_to_unix(*argv0, process_wine_prefix(pid));
  std::error_code ec;
  fs::path exe = fs::read_symlink(proc_path(pid, "exe"), ec);
  if (!ec && !exe.empty()) return exe;
  // Another user's process hides its exe link; an absolute argv[0] still says where it came from.
  if (fs::path(*argv0).is_absolute()) return fs::path(*argv0);
  return std::nullopt;
}

}  // namespace vk::processes
