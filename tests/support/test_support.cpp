/*
 * Gives tests temporary folders, environment changes and log capture that are undone on
 * destruction, along with file helpers and a polling wait. The environment and spdlog's default
 * logger belong to the whole process. Overlapping ScopedEnv objects for one variable, or
 * overlapping LogCapture objects, must therefore end in reverse order of creation, or an outdated
 * value is put back.
 */
#include "support/test_support.h"

#include <sys/stat.h>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vk::test {
namespace fs = std::filesystem;

namespace {
// Tests never reach the machine's session bus, nor do the programs they
// start: a test that needs a bus starts its own and names it.
[[maybe_unused]] const bool kNoSessionBus = [] {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // The value only gives the lambda a reason to run during static initialisation.
  return true;
}();
}  // namespace

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = fs::temp_directory_path() / ("vk-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    std::error_code ec;
    // create_directory returns false for a folder that already exists, so a name in use leads to
    // another random try instead of sharing it.
    if (fs::create_directory(p, ec)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only folders made by a test would stop the removal.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
    // Rights are added before the iterator steps on and descends, so a locked folder can be
    // opened. An error ends the walk, but remove_all is still tried.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is copied at once because setenv may invalidate the pointer. An unset variable
  // leaves old_ empty, so the destructor removes it instead of setting it to "".
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

struct LogCapture::Impl {
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
  std::shared_ptr<spdlog::logger> previous;
};

LogCapture::LogCapture() : impl_(std::make_unique<Impl>()) {
  // Holds the latest 10000 messages; older ones are overwritten.
  impl_->sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(10000);
  // A warning "disk full" is stored as "warning|disk full" plus a line ending, and
  // messages("warning") returns "disk full".
  impl_->sink->set_pattern("%l|%v");
  impl_->previous = spdlog::default_logger();
  auto logger = std::make_shared<spdlog::logger>("capture", impl_->sink);
  // Trace level lets through messages that the usual logger might filter out.
  logger->set_level(spdlog::level::trace);
  spdlog::set_default_logger(logger);
}

LogCapture::~LogCapture() { spdlog::set_default_logger(impl_->previous); }

std::vector<std::string> LogCapture::lines() const { return impl_->sink->last_formatted(); }

std::vector<std::string> LogCapture::messages(std::string_view level) const {
  std::vector<std::string> out;
  // The bar forces a match on the whole level name, so "warn" does not find "warning".
  std::string prefix = std::string(level) + "|";
  for (const auto& l : lines()) {
    if (l.starts_with(prefix)) {
      std::string m = l.substr(prefix.size());
      while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.pop_back();
      out.push_back(m);
    }
  }
  return out;
}

bool LogCapture::contains(std::string_view fragment) const {
  for (const auto& l : lines()) {
    if (l.find(fragment) != std::string::npos) return true;
  }
  return false;
}

void write_file(const fs::path& path, std::string_view bytes) {
  // A bare file name has no parent, and creating an empty path would fail.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path fixture(std::string_view rel) { return fs::path(VK_FIXTURES_DIR) / rel; }

FileStamp file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  // A file that cannot be examined gives the default stamp instead of an exception.
  if (::stat(path.c_str(), &st) != 0) return {};
  // The inode reveals a file replaced by another, the time a rewrite in place. Seconds and
  // nanoseconds join in one number: 2 s and 5 ns give 2000000005.
  return {static_cast<unsigned long>(st.st_ino),
          static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit,
                std::chrono::milliseconds step) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(step);
  }
  // One last check covers a condition met during the final sleep, and ensures done is asked even
  // with a zero limit.
  return done();
}

}  // namespace vk::test
