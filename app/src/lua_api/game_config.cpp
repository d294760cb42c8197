// The game's TASystemSettings.ini and TAInput.ini for plugins, as opaque
// bytes: read, test, rewrite (after keeping the user's file once as
// "<file>.bak") and restore from that copy. Files are only ever replaced
// whole, so a crash or a full disk never leaves half a file behind.
#include <optional>
#include <string>

#include "lua_api/host_context.h"
#include "lua_api/registrars.h"
#include "utils/files.h"

namespace vk::lua_api {

namespace {
namespace fs = std::filesystem;

constexpr const char* kSystemSettings = "TASystemSettings.ini";
constexpr const char* kInput = "TAInput.ini";

// Exact names only: letter case counts and nothing is trimmed.
std::optional<std::string> config_file_name(std::string_view name) {
  if (name == "TASystemSettings" || name == kSystemSettings) return std::string(kSystemSettings);
  if (name == "TAInput" || name == kInput) return std::string(kInput);
  return std::nullopt;
}

std::optional<fs::path> config_path(lua_State* L, std::string_view name) {
  auto file = config_file_name(name);
  if (!file) return std::nullopt;
  fs::path dir = host_context(L).shared->game_config_dir;
  return dir / *file;
}

fs::path backup_path(const fs::path& target) {
  fs::path backup = target;
  backup += ".bak";
  return backup;
}

bool is_regular(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Anything at the path, a dangling link included.
bool something_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// Copies whole: the bytes go to a temporary file that is renamed over the
// target, so a failed copy never leaves a partial file under the target's name.
bool copy_whole(const fs::path& from, const fs::path& to) {
  auto bytes = files::read_all(from, files::kTextFileCap);
  return bytes && files::write_whole(to, *bytes).has_value();
}

int rl_read_config(lua_State* L) {
  std::string name = arg_text(L, 1);
  auto path = config_path(L, name);
  std::optional<std::string> bytes;
  if (path) {
    if (auto read = files::read_all(*path, files::kTextFileCap)) bytes = std::move(*read);
  }
  if (!bytes) {
    lua_pushnil(L);
  } else {
    lua_pushlstring(L, bytes->data(), bytes->size());
  }
  return 1;
}

int rl_config_exists(lua_State* L) {
  std::string name = arg_text(L, 1);
  auto path = config_path(L, name);
  lua_pushboolean(L, path && is_regular(*path));
  return 1;
}

int rl_write_config(lua_State* L) {
  std::string name = arg_text(L, 1);
  std::string content = arg_text(L, 2);
  auto path = config_path(L, name);
  bool written = false;
  if (path && is_regular(*path)) {
    fs::path backup = backup_path(*path);
    bool backup_ready = is_regular(backup) || (!something_at(backup) && copy_whole(*path, backup));
    written = backup_ready && files::write_whole(*path, content).has_value();
  }
  lua_pushboolean(L, written);
  return 1;
}

int rl_restore(lua_State* L) {
  fs::path dir = host_context(L).shared->game_config_dir;
  bool found = false;
  bool all_copied = true;
  for (const char* file : {kSystemSettings, kInput}) {
    fs::path target = dir / file;
    fs::path backup = backup_path(target);
    if (!is_regular(backup)) continue;
    found = true;
    if (!copy_whole(backup, target)) all_copied = false;
  }
  lua_pushboolean(L, found && all_copied);
  return 1;
}

constexpr HostFunction kFunctions[] = {
    {"rl_read_config", guarded<rl_read_config>, true},
    {"rl_write_config", guarded<rl_write_config>, true},
    {"rl_config_exists", guarded<rl_config_exists>, true},
    {"rl_restore", guarded<rl_restore>, true},
};

}  // namespace

void register_game_config(lua_State* L, const HostTable& vostel) { set_functions(L, vostel, kFunctions); }

}  // namespace vk::lua_api
