/*
 * Locates, reads and edits the ini file as plain lines of text. Reading answers an unreadable or
 * non-UTF-8 file with empty values, while writing returns an error for a file it finds but cannot
 * read as UTF-8. A write checks the value first, loads the whole file into lines, changes or
 * appends one, and writes all of them back. Both directions cut lines through ini_lines, and no
 * state is kept between calls.
 */
#include "desktop/stats_api_ini.h"

#include <fmt/format.h>

#include <system_error>
#include <vector>

#include "utils/files.h"
#include "utils/text.h"

namespace vk::desktop {

namespace fs = std::filesystem;

namespace {

// The file's lines without their line ends.
std::vector<std::string_view> ini_lines(std::string_view text) {
  std::vector<std::string_view> lines = text::split_lines(text);
  for (auto& line : lines) {
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  return lines;
}

// The value after the line's first "=", trimmed; none without one.
std::optional<std::string> value_after_equals(std::string_view line) {
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return std::string(text::trim(line.substr(eq + 1)));
}

// The second range takes in U+0085, a line break that lies above the ASCII controls.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// A value typed into the game's file must stay on its one line.
std::optional<std::string> refusal(std::string_view key, std::string_view value) {
  if (!text::is_valid_utf8(value)) return "the value is not UTF-8 text";
  // utf8_next moves i past the character it returns, so the loop has no step of its own; it relies
  // on the UTF-8 check above.
  for (size_t i = 0; i < value.size();) {
    if (is_control(text::utf8_next(value, i))) return "the value holds a line break or another control character";
  }
  if (text::iequals_ascii(key, "Port") || text::iequals_ascii(key, "WebPort")) {
    // One leading plus is dropped before the check: "+49123" passes, while "+", "" and "-1" are
    // refused.
    std::string_view digits = value.starts_with('+') ? value.substr(1) : value;
    bool ok = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (!ok) return "a port takes digits only";
  }
  return std::nullopt;
}

}  // namespace

fs::path stats_api_ini_below(const fs::path& rl_dir) { return rl_dir / "TAGame" / "Config" / "DefaultStatsAPI.ini"; }

fs::path default_stats_api_ini_path(std::string_view statsapi_path, std::string_view rl_path) {
  std::error_code ec;
  fs::path configured(statsapi_path);
  if (!statsapi_path.empty() && fs::exists(configured, ec)) return configured;
  if (!rl_path.empty() && fs::exists(fs::path(rl_path), ec)) return stats_api_ini_below(fs::path(rl_path));
  return configured;
}

StatsApiIniValues parse_stats_api_ini(std::string_view contents) {
  StatsApiIniValues values;
  for (std::string_view raw : ini_lines(contents)) {
    std::string_view line = text::trim(raw);
    std::string lower = text::lower_for_ascii_match(line);
    std::optional<std::string>* field = nullptr;
    // A later match assigns again, so "Port=1" followed by "Port=2" gives "2"; a later line
    // without "=" leaves the earlier value in place.
    if (lower.starts_with("packetsendrate")) {
      field = &values.packet_send_rate;
    } else if (lower.starts_with("webport")) {
      field = &values.web_port;
    } else if (lower.starts_with("port")) {
      field = &values.port;
    }
    if (!field) continue;
    if (auto value = value_after_equals(line)) *field = std::move(value);
  }
  return values;
}

StatsApiIniValues read_stats_api_ini(const fs::path& path) {
  auto bytes = files::read_all(path);
  if (!bytes || !text::is_valid_utf8(*bytes)) return {};
  return parse_stats_api_ini(*bytes);
}

Result<void> set_stats_api_ini_value(const fs::path& path, std::string_view key, std::string_view value) {
  if (auto reason = refusal(key, value)) return fail(*reason);

  std::string contents;
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    if (path.has_parent_path()) {
      fs::create_directories(path.parent_path(), ec);
      if (ec) return fail(fmt::format("{}: {}", path.parent_path().string(), ec.message()));
    }
  } else {
    auto bytes = files::read_all(path);
    if (!bytes) return std::unexpected(bytes.error());
    // Stops before anything is written, so the file on disk stays as it was.
    if (!text::is_valid_utf8(*bytes)) return fail(fmt::format("{}: the file is not UTF-8 text", path.string()));
    contents = std::move(*bytes);
  }

  std::vector<std::string> lines;
  for (std::string_view line : ini_lines(contents)) lines.emplace_back(line);

  std::string key_line = fmt::format("{}={}", key, value);
  // For the key "Port" the prefix is "port=", which a "WebPort=" line does not start with.
  std::string prefix = text::ascii_lower(key) + "=";
  bool replaced = false;
  for (auto& line : lines) {
    if (text::lower_for_ascii_match(text::trim(line)).starts_with(prefix)) {
      line = key_line;
      replaced = true;
      break;
    }
  }
  if (!replaced) {
    bool has_section = false;
    for (const auto& line : lines) has_section |= line.find(kStatsApiSection) != std::string::npos;
    if (!has_section) {
      lines.emplace_back();
      lines.emplace_back(kStatsApiSection);
    }
    lines.push_back(std::move(key_line));
  }

  std::string out;
  // Each line gets a plain line feed, so an edit also turns CRLF line ends into LF and ends the
  // last line.
  for (const auto& line : lines) {
    out += line;
    out += '\n';
  }
  return files::write_whole(path, out);
}

}  // namespace vk::desktop
