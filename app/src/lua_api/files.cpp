// The plugin's files and the shell: its assets folder, its own folder, files
// under its read roots, opening folders and web pages, and importing a user's
// file into its assets. Only bad arguments raise; everything else answers
// false, nil or an empty table, and an import answers through its callback.
#include <fmt/format.h>

#include "lua_api/host_context.h"
#include "lua_api/registrars.h"
#include "plugin_host/asset_files.h"
#include "utils/data_dir.h"
#include "utils/text.h"
#include "utils/threads.h"
#include "vk/platform/shell_open.h"

namespace vk::lua_api {

namespace {
namespace fs = std::filesystem;

void push_text(lua_State* L, std::string_view s) { lua_pushlstring(L, s.data(), s.size()); }

// Both arguments are read before anything is written, so a bad second argument raises with the
// asset untouched.
int write_asset(lua_State* L) {
  std::string name = arg_text(L, 1);
  std::string bytes = arg_text(L, 2);
  lua_pushboolean(L, plugin_host::write_plugin_asset(host_context(L).plugin_dir, name, bytes));
  return 1;
}

int read_asset_text(lua_State* L) {
  std::string name = arg_text(L, 1);
  auto bytes = load_plugin_asset_bytes(host_context(L), name);
  // Bytes that are not valid UTF-8 give nil, the same answer as an asset that could not be loaded.
  // Nothing is replaced here, so text that does come back is exactly what was loaded.
  if (!bytes || !text::is_valid_utf8(*bytes)) {
    lua_pushnil(L);
  } else {
    push_text(L, *bytes);
  }
  return 1;
}

int list_assets(lua_State* L) {
  auto names = plugin_host::list_plugin_assets(host_context(L).plugin_dir);
  lua_createtable(L, static_cast<int>(names.size()), 0);
  // Lua lists start at 1. lua_rawseti pops the name it stores, so the table is back on top for the
  // next round, and no names give an empty table rather than nil.
  lua_Integer i = 1;
  for (const auto& name : names) {
    push_text(L, name);
    lua_rawseti(L, -2, i++);
  }
  return 1;
}

int clear_asset_dir(lua_State* L) {
  std::string name = arg_text(L, 1);
  lua_pushboolean(L, plugin_host::clear_plugin_asset_dir(host_context(L).plugin_dir, name));
  return 1;
}

// The path is put together from the data folder and the slug; this call neither creates the folder
// nor checks for it.
int plugin_dir(lua_State* L) {
  fs::path dir = data_dir::data_base_dir() / "plugins" / host_context(L).slug;
  push_text(L, text::utf8_lossy(dir.native()));
  return 1;
}

// Unlike read_asset_text, this passes the bytes on without a UTF-8 test, so binary files arrive
// unchanged. The context's read_roots go along with each request.
int read_file(lua_State* L) {
  std::string path = arg_text(L, 1);
  auto bytes = plugin_host::read_file_under_roots(path, host_context(L).read_roots);
  if (!bytes) {
    lua_pushnil(L);
  } else {
    push_text(L, *bytes);
  }
  return 1;
}

// The length 3 is essential: built from the literal alone, the view would stop at the leading NUL,
// hold no characters and match nothing.
bool has_line_break_or_nul(std::string_view s) { return s.find_first_of(std::string_view("\0\n\r", 3)) != s.npos; }

// Hands the target to the desktop's opener (an argument list, never a shell).
bool shell_open(std::string_view target) { return platform::open_with_default_handler(target).has_value(); }

int open_path(lua_State* L) {
  std::string given = arg_text(L, 1);
  // `trimmed` is a view into `given`, which therefore has to outlive it.
  std::string_view trimmed = text::trim(given);
  if (trimmed.empty() || has_line_break_or_nul(trimmed)) {
    lua_pushboolean(L, false);
    return 1;
  }
  fs::path path(trimmed);
  std::error_code ec;
  // The error_code form reports a missing or unreadable path without throwing. fs::status follows
  // symbolic links, so a link to a folder counts as a folder and is opened directly.
  auto status = fs::status(path, ec);
  bool opened = false;
  if (!ec && fs::is_directory(status)) {
    // For a file, /home/u/x.txt opens /home/u. A bare name such as x.txt has no parent part, so
    // nothing is opened and the answer is false.
    opened = shell_open(path.native());
  } else if (!ec && fs::exists(status) && path.has_parent_path()) {
    // A file opens the folder that holds it, never the file itself.
    opened = shell_open(path.parent_path().native());
  }
  lua_pushboolean(L, opened);
  return 1;
}

int open_url(lua_State* L) {
  std::string given = arg_text(L, 1);
  std::string_view trimmed = text::trim(given);
  std::string lower = text::ascii_lower(trimmed);
  bool web = lower.starts_with("http://") || lower.starts_with("https://");
  // The && order matters: the opener runs only after the scheme and the line-break test have both
  // passed.
  lua_pushboolean(L, web && !has_line_break_or_nul(trimmed) && shell_open(trimmed));
  return 1;
}

// The options table's `extensions`: a list of texts.
std::vector<std::string> extensions_field(lua_State* L, int table) {
  std::vector<std::string> out;
  lua_getfield(L, table, "extensions");
  // An absent field is the same as an empty list; any other value that is not a table raises.
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return out;
  }
  if (!lua_istable(L, -1)) {
    raise_error(L, fmt::format("error converting Lua {} to table (expected table) in field 'extensions'",
                               luaL_typename(L, -1)));
  }
  // The raw length sets the range, so a hole inside it is read as nil and raises instead of ending
  // the list early.
  lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
  for (lua_Integer i = 1; i <= n; ++i) {
    lua_rawgeti(L, -1, i);
    int type = lua_type(L, -1);
    // Tested before the conversion, because lua_tolstring returns a null pointer for other types.
    // {"png", 5} passes and gives "png" and "5".
    if (type != LUA_TSTRING && type != LUA_TNUMBER) {
      raise_error(L, fmt::format("error converting Lua {} to string (expected string or number) in field "
                                 "'extensions'",
                                 luaL_typename(L, -1)));
    }
    size_t length = 0;
    // Converting a number changes the stack slot, not the plugin's table. The pointer is tied to
    // the value on the stack, so the bytes are copied before the pop.
    const char* s = lua_tolstring(L, -1, &length);
    out.push_back(text::utf8_lossy(std::string_view(s, length)));
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return out;
}

// An absent field stays nullopt, so the import code can still tell it from an empty text.
std::optional<std::string> lossy_field(lua_State* L, int table, const char* key) {
  auto value = strict_field_text(L, table, key);
  if (value) *value = text::utf8_lossy(*value);
  return value;
}

int import_asset_async(lua_State* L) {
  std::string req_id = arg_text(L, 1);
  plugin_host::AssetImportOptions options;
  if (opt_table(L, 2)) {
    options.title = lossy_field(L, 2, "title");
    options.filter_name = lossy_field(L, 2, "filter_name");
    options.extensions = extensions_field(L, 2);
    // Kept byte for byte, unlike its neighbours: a file name may hold bytes that are not UTF-8,
    // and replacing them would name a different file.
    options.path = strict_field_text(L, 2, "path");
    options.name = lossy_field(L, 2, "name");
  }
  PluginHostContext& context = host_context(L);
  platform::FileDialog dialog = plugin_host::asset_import_dialog(options);
  // The owner window is asked here, on the UI thread; the worker only shows the dialog.
  if (!options.path && context.shared->dialog_owner) dialog = context.shared->dialog_owner(std::move(dialog));

  // The worker outlives this call, so it owns copies of all it needs and touches neither the Lua
  // state nor the context. It sends one event after the import, carrying the name and error of the
  // outcome, with slug and req_id to match it to the request.
  auto thread = threads::spawn(
      "", [assets = context.plugin_dir / "assets", options = std::move(options), dialog = std::move(dialog),
           slug = context.slug, req_id = std::move(req_id), events = context.ui_events]() mutable {
        auto outcome = plugin_host::import_asset_via_dialog(assets, options, dialog, platform::run_file_dialog);
        events.send(ev::PluginAssetImported{std::move(slug), std::move(req_id), std::move(outcome.name),
                                            std::move(outcome.error)});
      });
  // With no worker there would be no event and the plugin would wait for its callback in vain, so
  // this failure raises at once.
  if (!thread) raise_error(L, "failed to spawn thread");
  thread->detach();
  return 0;
}

// The last field is false for open_path and open_url, the two that do without host_context.
constexpr HostFunction kFunctions[] = {
    {"write_asset", guarded<write_asset>, true},
    {"read_asset_text", guarded<read_asset_text>, true},
    {"list_assets", guarded<list_assets>, true},
    {"clear_asset_dir", guarded<clear_asset_dir>, true},
    {"plugin_dir", guarded<plugin_dir>, true},
    {"read_file", guarded<read_file>, true},
    {"open_path", guarded<open_path>, false},
    {"open_url", guarded<open_url>, false},
    {"import_asset_async", guarded<import_asset_async>, true},
};

}  // namespace

void register_files(lua_State* L, const HostTable& vostel) { set_functions(L, vostel, kFunctions); }

}  // namespace vk::lua_api
