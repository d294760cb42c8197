// The crash file. A panic (an exception that escapes a thread's body,
// std::terminate, a fatal signal) appends one entry with the thread's name,
// the time, a description and a backtrace; the log gets "PANIC: ...".
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vk::crash {

// Where entries go. Set once at start-up, before the hooks can run; tests set it per case.
void set_crash_file(const std::filesystem::path& path);
std::optional<std::filesystem::path> crash_file();

// "=== PANIC (unix time {}, thread {}) ===\n{}\n\nbacktrace:\n{}\n\n"
std::string format_entry(uint64_t unix_seconds, std::string_view thread_name, std::string_view description,
                         std::string_view backtrace);

// The exception's type and message, for the entry and the log.
std::string describe_exception(const std::exception_ptr& error);

// Appends the entry of a panic on the calling thread (backtrace taken here),
// then logs "PANIC: {description}". Failures to write are not reported.
void report_panic(std::string_view description);

// Ends the program after a failure it cannot run without (a thread it must
// have that cannot be started): the panic entry and log line, then abort.
[[noreturn]] void fatal(std::string_view message);

// Installs the std::terminate handler and the fatal-signal handlers. Each
// writes its entry and then lets the process end as it would have; the signal
// path uses only async-signal-safe calls.
void install_crash_hooks();

}  // namespace vk::crash
