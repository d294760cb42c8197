/*
 * Sends spdlog output to one append-only file, or to standard output when that file cannot be
 * opened, with levels chosen per target name. At start-up a Filter comes from SPDLOG_LEVEL through
 * parse_filter, and install stores it and sets the default logger. After that, target() hands out
 * named loggers that share the default logger's sinks and take their level from the stored filter.
 * g_mutex guards the filter and the logger cache.
 */
#include "utils/logging.h"

#include <fcntl.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "utils/files.h"
#include "utils/text.h"

namespace vk::logging {
namespace {

// The literal Z is true only because install sets the formatter to UTC time.
constexpr const char* kPattern = "%Y-%m-%dT%H:%M:%S.%fZ %l %n: %v";

// Appends whole lines with one write each, so two processes sharing the file
// (a second launch logs its warning there too) never split each other's lines,
// and nothing waits in a buffer when the process dies.
class AppendFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Takes ownership of the descriptor; the destructor closes it.
  explicit AppendFileSink(int fd) : fd_(fd) {}
  ~AppendFileSink() override { ::close(fd_); }

 protected:
  // base_sink calls this with its mutex held, so threads take turns. The line is formatted in full
  // first so that it can go out in one write.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    files::write_fully(fd_, line.data(), line.size());
  }
  // Nothing to do, since sink_it_ has already handed each line to the system.
  void flush_() override {}

 private:
  int fd_;
};

std::optional<spdlog::level::level_enum> parse_level(std::string_view word) {
  static const std::pair<std::string_view, spdlog::level::level_enum> kNames[] = {
      {"trace", spdlog::level::trace}, {"debug", spdlog::level::debug},      {"info", spdlog::level::info},
      {"warn", spdlog::level::warn},   {"warning", spdlog::level::warn},     {"error", spdlog::level::err},
      {"err", spdlog::level::err},     {"critical", spdlog::level::critical}, {"off", spdlog::level::off},
  };
  for (const auto& [name, level] : kNames) {
    if (text::iequals_ascii(word, name)) return level;
  }
  return std::nullopt;
}

std::mutex g_mutex;
Filter g_filter;
// Loggers already made, by name. std::less<> lets find take a string_view without building a
// string.
std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> g_targets;

}  // namespace

spdlog::level::level_enum Filter::level_for(std::string_view name) const {
  // The most specific matching target wins.
  size_t best_len = 0;
  auto level = default_level;
  for (const auto& [t, l] : targets) {
    // A target covers itself and names below it at a "::" boundary: "vk" matches "vk::net" but not
    // "vkx". With vk=info and vk::net=debug, "vk::net::tcp" gets debug. On equal length the later
    // entry wins, so a repeated target overrides the earlier one.
    bool match = name == t || (name.starts_with(t) && name.substr(t.size()).starts_with("::"));
    if (match && t.size() >= best_len) {
      best_len = t.size();
      level = l;
    }
  }
  return level;
}

// Reads a list such as "info,vk::net=debug": a bare word sets the default level, name=level adds a
// target. One bad item rejects the whole text, and so does a trailing comma, which leaves an empty
// last item.
std::optional<Filter> parse_filter(std::string_view text_in) {
  std::string_view rest = text::trim(text_in);
  if (rest.empty()) return std::nullopt;
  Filter f;
  while (true) {
    auto comma = rest.find(',');
    std::string_view item = text::trim(rest.substr(0, comma));
    auto eq = item.find('=');
    if (eq == std::string_view::npos) {
      auto level = parse_level(item);
      if (!level) return std::nullopt;
      f.default_level = *level;
    } else {
      std::string_view name = text::trim(item.substr(0, eq));
      auto level = parse_level(text::trim(item.substr(eq + 1)));
      if (name.empty() || !level) return std::nullopt;
      f.targets.emplace_back(std::string(name), *level);
    }
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return f;
}

// An unset, blank or malformed SPDLOG_LEVEL gives the default Filter, without a message.
Filter filter_from_environment() {
  const char* env = std::getenv("SPDLOG_LEVEL");
  if (env) {
    if (auto f = parse_filter(env)) return *f;
  }
  return Filter{};
}

Destination install(const std::filesystem::path& log_file, const Filter& filter) {
  int fd;
  do {
    fd = ::open(log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  spdlog::sink_ptr sink;
  Destination where = Destination::file;
  if (fd >= 0) {
    sink = std::make_shared<AppendFileSink>(fd);
  } else {
    sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    where = Destination::standard_output;
  }
  sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::utc));
  auto logger = std::make_shared<spdlog::logger>(std::string(kDefaultTarget), sink);
  logger->set_level(filter.level_for(kDefaultTarget));
  {
    std::lock_guard lock(g_mutex);
    // Cached loggers carry levels from the old filter, so they are dropped under the same lock
    // that replaces it.
    g_filter = filter;
    g_targets.clear();
  }
  spdlog::set_default_logger(logger);
  return where;
}

// Returns the cached logger for the name, or builds one. A logger obtained before a later install
// keeps its old sinks and level, so ask again after installing.
std::shared_ptr<spdlog::logger> target(std::string_view name) {
  auto def = spdlog::default_logger();
  std::lock_guard lock(g_mutex);
  auto it = g_targets.find(name);
  // Rebuilt when the default logger's sinks changed (tests swap the default logger).
  if (it == g_targets.end() || it->second->sinks() != def->sinks()) {
    // Copies the sink pointers, not the sinks, so named loggers write through the same file
    // descriptor as the default one.
    auto logger = std::make_shared<spdlog::logger>(std::string(name), def->sinks().begin(), def->sinks().end());
    logger->set_level(g_filter.level_for(name));
    it = g_targets.insert_or_assign(std::string(name), logger).first;
  }
  return it->second;
}

}  // namespace vk::logging
