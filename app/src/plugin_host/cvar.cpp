#include "plugin_host/cvar.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "utils/text.h"

namespace vk::plugin_host {

namespace {

std::string not_registered(std::string_view name) {
  return "cvar '" + std::string(name) + "' has not been registered by a plugin";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Splits at the first white-space character, which belongs to neither side.
std::pair<std::string_view, std::string_view> split_at_space(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    if (text::is_unicode_space(text::utf8_next(s, i))) return {s.substr(0, start), s.substr(i)};
  }
  return {s, {}};
}

// The text after an opening quote, unescaped; errors for a missing closing
// quote or text after it.
Result<std::string> read_quoted(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '"') {
      if (!text::trim(s.substr(i + 1)).empty()) return fail("unexpected text after the closing quote");
      return out;
    }
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (++i >= s.size()) break;
    switch (s[i]) {
      case 'n': out += '\n'; ++i; break;
      case 'r': out += '\r'; ++i; break;
      case 't': out += '\t'; ++i; break;
      default: {
        // Any other escaped character stands for itself, whole.
        size_t start = i;
        text::utf8_next(s, i);
        out.append(s, start, i - start);
      }
    }
  }
  return fail("unterminated quoted cvar value");
}

// "+7", "-0", "42": a sign, then digits only, within 64 bits.
std::optional<int64_t> read_integer(std::string_view s) {
  // One sign at most; the standard reader takes only "-".
  std::string_view digits = s;
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    digits = s;
  } else if (s.starts_with('-')) {
    digits = s.substr(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
  }
  int64_t v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// For a decimal that the float reader found out of range: true when it is too
// large (infinite), false when it is too small (zero). Only the position of the
// first significant digit matters at those extremes.
bool beyond_largest(std::string_view s) {
  size_t i = 0;
  int64_t int_digits = 0;
  int64_t zeros_after_point = 0;
  bool significant = false;
  for (; i < s.size() && is_digit(s[i]); ++i) {
    if (significant || s[i] != '0') {
      significant = true;
      ++int_digits;
    }
  }
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && is_digit(s[i]); ++i) {
      if (significant) continue;
      if (s[i] == '0') {
        ++zeros_after_point;
      } else {
        significant = true;
      }
    }
  }
  int64_t magnitude = int_digits > 0 ? int_digits : -zeros_after_point;
  int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    for (; i < s.size() && is_digit(s[i]); ++i) exponent = std::min<int64_t>(exponent * 10 + (s[i] - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

// A decimal float with an optional sign, exponent, or the words for infinity
// and NaN. The sign is taken off first: the standard reader takes only "-",
// and never reads a second sign.
Result<double> read_number(std::string_view s) {
  const std::string wrap = "string cvar values must be wrapped in double quotes";
  bool negative = false;
  if (s.starts_with('+') || s.starts_with('-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // "nan(...)" is the C library's spelling, not a number a user types.
  if (s.empty() || s[0] == '+' || s[0] == '-' || s.find('(') != std::string_view::npos) return fail(wrap);
  double v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (res.ptr != s.data() + s.size() || res.ec == std::errc::invalid_argument) return fail(wrap);
  if (res.ec == std::errc::result_out_of_range) v = beyond_largest(s) ? std::numeric_limits<double>::infinity() : 0.0;
  if (!std::isfinite(v)) return fail("cvar numbers must be finite");
  return negative ? -v : v;
}

}  // namespace

Result<void> validate_cvar_name(std::string_view name) {
  if (name.empty()) return fail("cvar name cannot be empty");
  if (text::trim(name).size() != name.size()) return fail("cvar names cannot start or end with whitespace");
  if (split_at_space(name).first.size() != name.size()) return fail("cvar names cannot contain whitespace");
  return {};
}

Result<void> cvar_register(CvarRegistry& registry, std::string_view name, std::string_view owner,
                           PluginStoreCell store) {
  if (auto ok = validate_cvar_name(name); !ok) return ok;
  if (auto it = registry.entries.find(std::string(name)); it != registry.entries.end()) {
    return fail("cvar '" + std::string(name) + "' is already registered by plugin '" + it->second.owner + "'");
  }
  std::optional<CvarValue> stored = store ? plugin_store_get_cvar(*store, name) : std::nullopt;
  registry.entries.emplace(std::string(name), CvarEntry{std::string(owner), std::move(stored), std::move(store)});
  return {};
}

Result<void> cvar_set(CvarRegistry& registry, std::string_view name, CvarValue value) {
  auto it = registry.entries.find(std::string(name));
  if (it == registry.entries.end()) return fail(not_registered(name));
  // A number is finite by definition; a caller that let infinity through
  // must not get it stored.
  if (const double* d = std::get_if<double>(&value); d != nullptr && !std::isfinite(*d)) {
    return fail("cvar numbers must be finite");
  }
  if (it->second.store) plugin_store_set_cvar(*it->second.store, name, value);
  it->second.value = std::move(value);
  return {};
}

CvarReading cvar_get(const CvarRegistry& registry, std::string_view name) {
  auto it = registry.entries.find(std::string(name));
  if (it == registry.entries.end()) return {CvarState::NotRegistered, std::nullopt};
  if (!it->second.value) return {CvarState::Unset, std::nullopt};
  return {CvarState::Set, it->second.value};
}

Result<void> cvar_delete(CvarRegistry& registry, std::string_view name, std::string_view requester) {
  auto it = registry.entries.find(std::string(name));
  if (it == registry.entries.end()) return fail(not_registered(name));
  if (it->second.owner != requester) {
    return fail("cvar '" + std::string(name) + "' is owned by plugin '" + it->second.owner +
                "' and cannot be deleted by '" + std::string(requester) + "'");
  }
  if (it->second.store) plugin_store_remove_cvar(*it->second.store, name);
  registry.entries.erase(it);
  return {};
}

void cvar_remove_owner(CvarRegistry& registry, std::string_view owner) {
  std::erase_if(registry.entries, [&](const auto& kv) { return kv.second.owner == owner; });
}

Result<CvarCommand> parse_cvar_command(std::string_view line) {
  auto [word, rest] = split_at_space(text::trim(line));
  if (!text::iequals_ascii(word, "cvar")) return fail("expected the cvar command");
  rest = text::trim_start(rest);
  if (rest.empty()) return fail("usage: cvar <name> [number|\"string\"]");
  auto [name, value_text] = split_at_space(rest);
  CvarCommand cmd{std::string(name), std::nullopt};
  value_text = text::trim(value_text);
  if (value_text.empty()) return cmd;
  if (value_text.starts_with('"')) {
    auto s = read_quoted(value_text.substr(1));
    if (!s) return std::unexpected(s.error());
    cmd.value = std::move(*s);
  } else if (auto i = read_integer(value_text)) {
    cmd.value = *i;
  } else {
    auto n = read_number(value_text);
    if (!n) return std::unexpected(n.error());
    cmd.value = *n;
  }
  return cmd;
}

}  // namespace vk::plugin_host
