// The text patterns the Launch.log reader looks for, compiled once per
// process and shared read-only by every thread, and the ways a pattern's
// match is picked: the first match, the last one, or whether any matches.
// "\d", "\w" and "\s" in the patterns mean their Unicode classes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::launch_log {

enum class LogPattern {
  LoggedIn,        // DevOnline: Logged in as '([^']+)'
  SteamId,         // DevOnline: Steam ID: (\d+)
  EpicUsername,    // (?i)-epicusername=(?:"([^"]+)"|(\S+))
  EpicUserId,      // (?i)-epicuserid=([0-9a-f]+)
  EosLogin,        // Connect login result 'EOS_Success' for player '([0-9a-fA-F]{32})'
  UniqueNetId,     // Online_X\.UniqueNetIDToString\([^)]*PlayerID\)=\(([^|()]+)\|([^|()]+)\|(\d+)\)
  Platform,        // ScriptLog: Detected platform: (\w+)
  RichPresence,    // (?m)DevOnline: Set rich presence to: (.+?) data: (.+?)\s*$
  Welcomed,        // DevNet: Welcomed by server \(Level: ([^,]+), Game: ([^,]+), GameTags: ([^)]+)\)
  PlaylistId,      // PlaylistId=\(?(\d+)
  Playlist,        // Playlist=\(?(\d+)
  ServerName,      // ServerName="([^"]+)"
  Region,          // Region="([^"]+)"
  BrowseAddress,   // DevNet: Browse: ([\d.]+):(\d+)/(\S+)
  Browse,          // DevNet: Browse: (\S+)
  BuildId,         // Log: BuildID: (\d+) from GPsyonixBuildID
  UrlGame,         // [?&]Game=([^?&]+)
  UrlGameTags,     // [?&]GameTags=([^?&]+)
  LoadmapGameTags, // LoadMap: \S*[?&]GameTags=([^?&\s]+)
  LoadmapOffline,  // LoadMap: \S*[?&]Offline(?:[?&]|\s|$)
};

// The groups of one match, index 0 the whole match; a group that took no
// part is none.
using Captures = std::vector<std::optional<std::string>>;

// Every match from the start, each search resuming where the last one ended.
std::vector<Captures> all_captures(LogPattern pattern, std::string_view text);
// The groups of the last match.
std::optional<Captures> last_captures(LogPattern pattern, std::string_view text);
// The groups of the leftmost match.
std::optional<Captures> first_captures(LogPattern pattern, std::string_view text);
// Group 1 of the leftmost match.
std::optional<std::string> first_capture_text(LogPattern pattern, std::string_view text);
// Group 1 of the last match.
std::optional<std::string> last_capture_text(LogPattern pattern, std::string_view text);
bool pattern_matches(LogPattern pattern, std::string_view text);

}  // namespace vk::launch_log
