/*
 * Compiles the log patterns once and runs them over text with RE2. The capture functions share one
 * scanning loop that hands each match to a callback; they differ in whether they collect every
 * match, keep the last or stop at the first. Inside the loop the groups are views into the
 * searched text, and they become owned strings only on the way out. The pattern table and the enum
 * are tied by position alone.
 */
#include "launch_log/patterns.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

namespace vk::launch_log {

namespace {

// The engine's \s, \S, \d and \w are ASCII-only; the log is not.
#define VK_SPACE "\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
// VK_SPACE carries no brackets, so it can stand in a class, in a negated class, or beside other
// characters as in the LoadMap tag pattern.
#define VK_S "[" VK_SPACE "]"
#define VK_NOT_S "[^" VK_SPACE "]"
#define VK_D "\\p{Nd}"
#define VK_W "[\\p{L}\\p{Nl}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}]"

// The order must be that of LogPattern, whose values index this table; a new pattern goes at the
// same place in both, and the size grows with it. Raw literals are closed and reopened around the
// macros, since a macro is not expanded inside a literal.
constexpr std::array<const char*, 20> kPatternTexts = {
    R"re(DevOnline: Logged in as '([^']+)')re",
    "DevOnline: Steam ID: (" VK_D "+)",
    "(?i)-epicusername=(?:\"([^\"]+)\"|(" VK_NOT_S "+))",
    "(?i)-epicuserid=([0-9a-f]+)",
    R"re(Connect login result 'EOS_Success' for player '([0-9a-fA-F]{32})')re",
    R"re(Online_X\.UniqueNetIDToString\([^)]*PlayerID\)=\(([^|()]+)\|([^|()]+)\|()re" VK_D R"re(+)\))re",
    "ScriptLog: Detected platform: (" VK_W "+)",
    "(?m)DevOnline: Set rich presence to: (.+?) data: (.+?)" VK_S "*$",
    R"re(DevNet: Welcomed by server \(Level: ([^,]+), Game: ([^,]+), GameTags: ([^)]+)\))re",
    R"re(PlaylistId=\(?()re" VK_D "+)",
    R"re(Playlist=\(?()re" VK_D "+)",
    R"re(ServerName="([^"]+)")re",
    R"re(Region="([^"]+)")re",
    "DevNet: Browse: ([" VK_D ".]+):(" VK_D "+)/(" VK_NOT_S "+)",
    "DevNet: Browse: (" VK_NOT_S "+)",
    "Log: BuildID: (" VK_D "+) from GPsyonixBuildID",
    "[?&]Game=([^?&]+)",
    "[?&]GameTags=([^?&]+)",
    "LoadMap: " VK_NOT_S "*[?&]GameTags=([^?&" VK_SPACE "]+)",
    "LoadMap: " VK_NOT_S "*[?&]Offline(?:[?&]|" VK_S "|$)",
};

#undef VK_SPACE
#undef VK_S
#undef VK_NOT_S
#undef VK_D
#undef VK_W

const RE2& compiled(LogPattern pattern) {
  // Built once on first use; RE2 objects are safe to share between threads.
  static const auto patterns = [] {
    // Held by pointer because an RE2 object can be neither copied nor moved.
    std::array<std::unique_ptr<RE2>, kPatternTexts.size()> out;
    RE2::Options options;
    options.set_log_errors(false);
    for (size_t i = 0; i < kPatternTexts.size(); ++i) out[i] = std::make_unique<RE2>(kPatternTexts[i], options);
    return out;
  }();
  return *patterns[static_cast<size_t>(pattern)];
}

// The length of the UTF-8 character at i (1 for a stray byte).
size_t char_len(std::string_view text, size_t i) {
  auto b = static_cast<unsigned char>(text[i]);
  // The lead byte gives the length: 0xE2 means 3. The result is cut to what remains, so a
  // character broken off at the end of the text cannot carry the position past it.
  size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  return std::min(n, text.size() - i);
}

// Copies each group, so the result does not depend on the searched text staying alive.
Captures to_captures(const std::vector<re2::StringPiece>& groups) {
  Captures out;
  out.reserve(groups.size());
  // A group that took no part has no data; an empty one that did has.
  for (const auto& g : groups) {
    out.push_back(g.data() == nullptr ? std::nullopt : std::optional<std::string>(std::string(g.data(), g.size())));
  }
  return out;
}

// Calls on_match with the groups of every match from the start, each search
// resuming where the previous match ended; an empty match moves on by one
// character. Stops early when on_match returns false.
template <class OnMatch>
void for_each_match(LogPattern pattern, std::string_view text, OnMatch on_match) {
  const RE2& re = compiled(pattern);
  // One slot more than the pattern has groups, as slot 0 takes the whole match.
  std::vector<re2::StringPiece> groups(static_cast<size_t>(re.NumberOfCapturingGroups()) + 1);
  re2::StringPiece piece(text.data(), text.size());
  size_t pos = 0;
  while (pos <= text.size()) {
    // The full text is passed with a start offset instead of a shortened view, so the groups point
    // into text and the end can be found by pointer subtraction. A match at 10 of length 5 resumes
    // the search at 15.
    if (!re.Match(piece, pos, text.size(), RE2::UNANCHORED, groups.data(), static_cast<int>(groups.size()))) return;
    if (!on_match(groups)) return;
    size_t end = static_cast<size_t>(groups[0].data() - text.data()) + groups[0].size();
    if (!groups[0].empty()) {
      pos = end;
    } else if (end < text.size()) {
      pos = end + char_len(text, end);
    } else {
      // An empty match at the very end leaves nothing to step over; going on would find it again
      // without end.
      return;
    }
  }
}

}  // namespace

std::vector<Captures> all_captures(LogPattern pattern, std::string_view text) {
  std::vector<Captures> out;
  for_each_match(pattern, text, [&](const auto& groups) {
    out.push_back(to_captures(groups));
    return true;
  });
  return out;
}

std::optional<Captures> last_captures(LogPattern pattern, std::string_view text) {
  // Keeps only views while scanning, so strings are built for the final match and not for each one
  // it replaces. Empty afterwards means no match, since a match fills at least slot 0.
  std::vector<re2::StringPiece> last;
  for_each_match(pattern, text, [&](const auto& groups) {
    last = groups;
    return true;
  });
  if (last.empty()) return std::nullopt;
  return to_captures(last);
}

std::optional<Captures> first_captures(LogPattern pattern, std::string_view text) {
  std::optional<Captures> first;
  for_each_match(pattern, text, [&](const auto& groups) {
    first = to_captures(groups);
    return false;
  });
  return first;
}

std::optional<std::string> first_capture_text(LogPattern pattern, std::string_view text) {
  auto c = first_captures(pattern, text);
  // The size test covers patterns without a group, such as LoadmapOffline, which give none here
  // even when they match.
  return c && c->size() > 1 ? (*c)[1] : std::nullopt;
}

std::optional<std::string> last_capture_text(LogPattern pattern, std::string_view text) {
  auto c = last_captures(pattern, text);
  return c && c->size() > 1 ? (*c)[1] : std::nullopt;
}

bool pattern_matches(LogPattern pattern, std::string_view text) {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), compiled(pattern));
}

}  // namespace vk::launch_log
