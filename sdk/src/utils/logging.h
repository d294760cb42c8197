// The program's log: one line per event (time, level, target, message)
// appended to vostel-kova.log, or written to standard output when the file
// cannot be opened. The filter comes from SPDLOG_LEVEL when it is set and
// parses, else "info".
#pragma once

#include <spdlog/common.h>
#include <spdlog/logger.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vk::logging {

// The target of events that name none.
inline constexpr std::string_view kDefaultTarget = "vostel_kova";

struct Filter {
  spdlog::level::level_enum default_level = spdlog::level::info;
  // Per-target levels; a target also covers the targets below it ("a" covers "a::b").
  std::vector<std::pair<std::string, spdlog::level::level_enum>> targets;

  spdlog::level::level_enum level_for(std::string_view target) const;
};

// SPDLOG_LEVEL syntax: comma-separated items, each a level ("info") or a
// target and a level ("console=warn"). Levels: trace, debug, info, warn
// (warning), error (err), critical, off. None when any item does not parse.
std::optional<Filter> parse_filter(std::string_view text);

// The filter of SPDLOG_LEVEL when it is set and parses; otherwise info.
Filter filter_from_environment();

enum class Destination { file, standard_output };

// Makes the program's logger the default one: it appends each line to
// log_file (created when missing; other processes may append too), or writes
// to standard output when the file cannot be opened.
Destination install(const std::filesystem::path& log_file, const Filter& filter);

// A logger for a named target, writing where the default logger writes, at
// the filter's level for that target.
std::shared_ptr<spdlog::logger> target(std::string_view name);

}  // namespace vk::logging
