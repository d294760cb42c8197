/*
 * Records a dying process in the crash file by two routes. An escaped exception, std::terminate or
 * fatal() goes through report_panic, which builds the entry as a string, appends it and logs it. A
 * fatal signal goes through on_fatal_signal, which writes the same layout piece by piece without
 * allocating. Both open the file named in g_path, so set_crash_file has to run first or no entry
 * is written. The first route ends in an abort, which raises SIGABRT and so reaches the second;
 * g_terminate_reported tells it that the entry already exists.
 */
#include "utils/crash.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "utils/files.h"
#include "utils/threads.h"

namespace vk::crash {
namespace {

// The path lives in fixed storage so that the signal handler can open it
// without allocating.
constexpr size_t kPathCapacity = 4096;
char g_path[kPathCapacity] = {};
// Guards g_path among ordinary threads. The signal handler reads the path without it, since
// locking a mutex is not allowed there.
std::mutex g_path_mutex;

// Set once std::terminate wrote its entry, so the abort that follows does not
// write a second one.
std::atomic<bool> g_terminate_reported{false};
// The handler that was in place before install_crash_hooks; on_terminate hands over to it after
// reporting.
std::terminate_handler g_previous_terminate = nullptr;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Whole seconds since 1970; a clock set before that gives 0 rather than a huge unsigned number.
uint64_t unix_seconds_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<uint64_t>(secs);
}

void write_text(int fd, const char* s) noexcept { files::write_fully(fd, s, std::strlen(s)); }

// Returns -1 when no path is set or the open fails. It takes no lock because the signal handler
// calls it too; report_panic holds g_path_mutex around it. O_APPEND keeps earlier entries in
// place.
int open_crash_file() noexcept {
  if (g_path[0] == '\0') return -1;
  int fd;
  do {
    fd = ::open(g_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// __cxa_demangle returns a malloc'ed buffer, hence std::free as the deleter. A name it cannot
// decode comes back unchanged.
std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

// One frame per line; mangled names inside "binary(name+0x12)" are demangled.
std::string capture_backtrace() {
  void* frames[128];
  int count = ::backtrace(frames, 128);
  // backtrace_symbols returns one malloc'ed block holding both the array and its strings, so a
  // single free releases it all. When it returns null, each frame is printed as "?".
  std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(frames, count), std::free);
  std::string out;
  for (int i = 0; i < count; ++i) {
    std::string line = symbols ? symbols.get()[i] : "?";
    auto open = line.find('(');
    auto plus = line.find('+', open == std::string::npos ? 0 : open);
    // For "app(_Z3foov+0x12)", open is 3 and plus is 11, so the name is the 7 characters from 4,
    // and the line becomes "app(foo()+0x12)". A frame without a symbol, "app(+0x12)", has plus ==
    // open + 1 and stays as it is.
    if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
      std::string name = line.substr(open + 1, plus - open - 1);
      line = line.substr(0, open + 1) + demangle(name.c_str()) + line.substr(plus);
    }
    out += fmt::format("{:>4}: {}\n", i, line);
  }
  // Drops the last newline, because format_entry puts its own after the backtrace.
  if (!out.empty()) out.pop_back();
  return out;
}

// Decimal digits of a number into buf (no allocation); returns the start.
char* format_unsigned(uint64_t value, char* end) noexcept {
  char* p = end;
  *--p = '\0';
  // Digits are written backwards from the end: 405 stores '5', '0', '4' and returns the address of
  // '4'. The do-while makes 0 come out as "0". The largest value needs 20 digits and the
  // terminator, so the caller's 32 bytes suffice.
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return p;
}

const char* signal_name(int sig) noexcept {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (abort)";
    default: return "fatal signal";
  }
}

// Runs inside a signal handler, so it keeps to stack buffers and direct descriptor writes: no
// std::string, no fmt, no spdlog. That is why its backtrace keeps mangled names and no log line
// appears.
void on_fatal_signal(int sig) {
  // Only an abort that follows a finished report is skipped; a SIGSEGV after it still gets an
  // entry.
  if (!(sig == SIGABRT && g_terminate_reported.load())) {
    int fd = open_crash_file();
    if (fd >= 0) {
      timespec ts{};
      ::clock_gettime(CLOCK_REALTIME, &ts);
      char digits[32];
      write_text(fd, "=== PANIC (unix time ");
      write_text(fd, format_unsigned(ts.tv_sec < 0 ? 0 : static_cast<uint64_t>(ts.tv_sec), digits + sizeof digits));
      write_text(fd, ", thread ");
      write_text(fd, threads::current_thread_name_raw());
      write_text(fd, ") ===\nfatal signal ");
      write_text(fd, signal_name(sig));
      write_text(fd, "\n\nbacktrace:\n");
      void* frames[128];
      int count = ::backtrace(frames, 128);
      ::backtrace_symbols_fd(frames, count, fd);
      write_text(fd, "\n");
      ::close(fd);
    }
  }
  // The handler was installed with SA_RESETHAND: raising again ends the
  // process the way the signal would have.
  ::raise(sig);
}

// The flag is set after the report, so an abort in the middle of reporting still leaves an entry
// through the signal handler. std::abort covers a missing previous handler or one that returns.
void on_terminate() {
  std::exception_ptr current = std::current_exception();
  report_panic(current ? describe_exception(current) : std::string("std::terminate called"));
  g_terminate_reported.store(true);
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

}  // namespace

void set_crash_file(const std::filesystem::path& path) {
  std::lock_guard lock(g_path_mutex);
  std::string s = path.string();
  // A path needs room for its terminator, so 4095 bytes is the longest accepted. A longer one is
  // cleared rather than cut, which turns the crash file off and makes crash_file() return none.
  if (s.size() >= kPathCapacity) s.clear();
  std::memcpy(g_path, s.data(), s.size());
  g_path[s.size()] = '\0';
}

std::optional<std::filesystem::path> crash_file() {
  std::lock_guard lock(g_path_mutex);
  if (g_path[0] == '\0') return std::nullopt;
  return std::filesystem::path(g_path);
}

std::string format_entry(uint64_t unix_seconds, std::string_view thread_name, std::string_view description,
                         std::string_view backtrace) {
  return fmt::format("=== PANIC (unix time {}, thread {}) ===\n{}\n\nbacktrace:\n{}\n\n", unix_seconds, thread_name,
                     description, backtrace);
}

// The error must not be null, as std::rethrow_exception requires; on_terminate checks this before
// calling. Rethrowing makes the exception current, which is what lets caught_type read its dynamic
// type, so that lambda works only inside the catch blocks.
std::string describe_exception(const std::exception_ptr& error) {
  auto caught_type = [] {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type ? demangle(type->name()) : std::string("exception");
  };
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return fmt::format("uncaught {}: {}", caught_type(), e.what());
  } catch (...) {
    return fmt::format("uncaught {}", caught_type());
  }
}

void report_panic(std::string_view description) {
  std::string entry =
      format_entry(unix_seconds_now(), threads::current_thread_name(), description, capture_backtrace());
  int fd;
  {
    // The lock covers only reading the path and opening it. The write goes to the open descriptor,
    // so a later set_crash_file cannot redirect it.
    std::lock_guard lock(g_path_mutex);
    fd = open_crash_file();
  }
  if (fd >= 0) {
    files::write_fully(fd, entry.data(), entry.size());
    ::close(fd);
  }
  spdlog::error("PANIC: {}", description);
}

void fatal(std::string_view message) {
  report_panic(message);
  // The entry is written: the abort must not write a second one.
  g_terminate_reported.store(true);
  std::abort();
}

void install_crash_hooks() {
  // backtrace() loads its unwinder on first use, which allocates: do that now,
  // not inside a signal handler.
  void* warm[4];
  ::backtrace(warm, 4);

  // Install the hooks once: a second call would save on_terminate as its own predecessor, and it
  // would then call itself.
  g_previous_terminate = std::set_terminate(on_terminate);

  // An alternate stack lets the handler run after a stack overflow on this thread.
  static std::unique_ptr<char[]> alt_stack(new char[1 << 16]);
  stack_t ss{};
  // The buffer is static because the kernel goes on using it after this function returns.
  ss.ss_sp = alt_stack.get();
  ss.ss_size = 1 << 16;
  ::sigaltstack(&ss, nullptr);

  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  sigemptyset(&sa.sa_mask);
  // SA_ONSTACK selects the alternate stack set above. SA_NODEFER leaves the signal unblocked
  // during the handler, so the closing raise takes effect at once.
  sa.sa_flags = SA_RESETHAND | SA_ONSTACK | SA_NODEFER;
  for (int sig : kFatalSignals) ::sigaction(sig, &sa, nullptr);
}

}  // namespace vk::crash
