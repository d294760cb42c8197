// The Wine prefix the game keeps its Documents folder in on Linux: the running
// game's own prefix, else Steam's Proton prefix of the game. Nothing is cached.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace vk::game_prefix {

// The game's Steam application id; its Proton prefix is
// <library>/steamapps/compatdata/252950/pfx.
inline constexpr std::string_view kSteamAppId = "252950";

// The Documents folder of the game's prefix: the prefix of the first running
// game process that has one, else the first Steam library that holds the
// game's prefix. None when neither exists.
std::optional<std::filesystem::path> game_documents_dir();

// The user's Documents folder as the game sees it: the Documents folder of
// the game's Wine prefix (the running game's, else Steam's), else the XDG
// Documents folder, else the home folder joined with "Documents"; none when
// none of these is an absolute path. The folder need not exist.
std::optional<std::filesystem::path> documents_dir();

// "<prefix>/drive_c/users/<user>/Documents" for the first user folder that
// exists: "steamuser" (Proton), else the given Unix user, else our own.
// None when the prefix has none of them.
std::optional<std::filesystem::path> prefix_documents_dir(const std::filesystem::path& prefix,
                                                          std::string_view unix_user = {});

// Steam's default roots under the home folder, each followed by the library
// folders its libraryfolders.vdf lists; folders that do not exist are left out.
std::vector<std::filesystem::path> steam_library_folders();

// The "path" values of a libraryfolders.vdf text, in file order.
std::vector<std::filesystem::path> parse_library_folders_vdf(std::string_view text);

}  // namespace vk::game_prefix
