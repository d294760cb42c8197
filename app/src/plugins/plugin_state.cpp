// One plugin's Lua state: the libraries a plugin may use, its host context
// and vostel table, the module search path beside its entry script, and the
// entry script's callbacks table.
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "lua_api/host_api.h"
#include "plugins/plugin_calls.h"
#include "utils/files.h"
#include "utils/text.h"

namespace vk::plugins {

namespace fs = std::filesystem;

namespace {

int refuse_loadlib(lua_State* L) { lua_api::raise_error(L, "native modules cannot be loaded by plugins"); }

// require's search of package.path for Lua files, reading through the
// program's file reader: Lua's own opens each candidate blocking, so a FIFO
// named like a module would stop the UI thread for good.
int search_lua_module(lua_State* L) {
  std::string name = luaL_checkstring(L, 1);
  std::replace(name.begin(), name.end(), '.', '/');
  lua_getglobal(L, LUA_LOADLIBNAME);
  lua_getfield(L, -1, "path");
  const char* path = lua_tostring(L, -1);
  if (path == nullptr) luaL_error(L, "'package.path' must be a string");
  std::string templates = path;
  lua_pop(L, 2);
  std::string tried;
  size_t start = 0;
  while (start <= templates.size()) {
    size_t end = templates.find(';', start);
    if (end == std::string::npos) end = templates.size();
    std::string candidate = templates.substr(start, end - start);
    start = end + 1;
    if (candidate.empty()) continue;
    for (size_t at = candidate.find('?'); at != std::string::npos; at = candidate.find('?', at + name.size())) {
      candidate.replace(at, 1, name);
    }
    auto bytes = files::read_bytes(candidate);
    if (!bytes) {
      const std::error_code& e = bytes.error();
      bool absent = e.category() == std::generic_category() &&
                    (e.value() == ENOENT || e.value() == ENOTDIR || e.value() == EISDIR || e.value() == EACCES);
      if (absent) {
        tried += "\n\tno file '" + candidate + "'";
        continue;
      }
      return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", lua_tostring(L, 1), candidate.c_str(),
                        e.message().c_str());
    }
    std::string chunk_name = "@" + candidate;
    if (luaL_loadbufferx(L, bytes->data(), bytes->size(), chunk_name.c_str(), nullptr) != LUA_OK) {
      return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", lua_tostring(L, 1), candidate.c_str(),
                        lua_tostring(L, -1));
    }
    lua_pushlstring(L, candidate.data(), candidate.size());
    return 2;
  }
  lua_pushlstring(L, tried.data(), tried.size());
  return 1;
}

// Every standard library but debug, and no way to load native code.
void open_plugin_libraries(lua_State* L) {
  static constexpr luaL_Reg kLibraries[] = {
      {LUA_GNAME, luaopen_base},          {LUA_COLIBNAME, luaopen_coroutine}, {LUA_TABLIBNAME, luaopen_table},
      {LUA_IOLIBNAME, luaopen_io},        {LUA_OSLIBNAME, luaopen_os},        {LUA_STRLIBNAME, luaopen_string},
      {LUA_UTF8LIBNAME, luaopen_utf8},    {LUA_MATHLIBNAME, luaopen_math},    {LUA_LOADLIBNAME, luaopen_package},
  };
  for (const luaL_Reg& lib : kLibraries) {
    luaL_requiref(L, lib.name, lib.func, 1);
    lua_pop(L, 1);
  }
  lua_getglobal(L, LUA_LOADLIBNAME);
  lua_pushcfunction(L, refuse_loadlib);
  lua_setfield(L, -2, "loadlib");
  lua_pushliteral(L, "");
  lua_setfield(L, -2, "cpath");
  // Keep the preload searcher and our Lua-file searcher; drop the two that load native code.
  lua_getfield(L, -1, "searchers");
  lua_pushnil(L);
  lua_rawseti(L, -2, 4);
  lua_pushnil(L);
  lua_rawseti(L, -2, 3);
  lua_pushcfunction(L, search_lua_module);
  lua_rawseti(L, -2, 2);
  lua_pop(L, 2);
}

// Modules beside the entry script come first. The folder goes in as a value
// set through the C API, so no character of the path can change what runs.
void prepend_package_path(lua_State* L, const std::string& folder) {
  lua_getglobal(L, LUA_LOADLIBNAME);
  lua_getfield(L, -1, "path");
  size_t len = 0;
  const char* old = lua_tolstring(L, -1, &len);
  std::string path = folder + "/?.lua;" + folder + "/?/init.lua;" + std::string(old != nullptr ? old : "", len);
  lua_pop(L, 1);
  lua_pushlstring(L, path.data(), path.size());
  lua_setfield(L, -2, "path");
  lua_pop(L, 1);
}

// Loads the entry script: a precompiled chunk as it is; source first as an
// expression (so a bare table constructor is the result), else as a chunk.
void load_entry_chunk(lua_State* L, const std::string& bytes, const std::string& chunk_name) {
  if (bytes.starts_with("\x1bLua")) {
    if (luaL_loadbufferx(L, bytes.data(), bytes.size(), chunk_name.c_str(), "b") != LUA_OK) lua_error(L);
    return;
  }
  std::string expression = "return " + bytes;
  if (luaL_loadbufferx(L, expression.data(), expression.size(), chunk_name.c_str(), "t") == LUA_OK) return;
  lua_pop(L, 1);
  if (luaL_loadbufferx(L, bytes.data(), bytes.size(), chunk_name.c_str(), "t") != LUA_OK) lua_error(L);
}

}  // namespace

std::string expand_env_refs(std::string_view text) {
  std::string out;
  size_t index = 0;
  size_t start = 0;
  while (true) {
    size_t end = text.find('%', start);
    std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (index % 2 == 0) {
      out += piece;
    } else {
      const char* value = std::getenv(std::string(piece).c_str());
      if (value != nullptr && text::is_valid_utf8(value)) {
        out += value;
      } else {
        out += '%';
        out += piece;
        out += '%';
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
    ++index;
  }
  return out;
}

std::vector<fs::path> collect_expanded_read_roots(const std::vector<std::string>& roots) {
  std::vector<fs::path> out;
  for (const std::string& root : roots) {
    std::error_code ec;
    fs::path canonical = fs::canonical(fs::path(expand_env_refs(root)), ec);
    if (!ec) out.push_back(std::move(canonical));
  }
  return out;
}

Result<PluginLua> load_plugin_state(PluginManager& manager, const PluginDescriptor& descriptor) {
  PluginLua plugin;
  plugin.state = lua_api::LuaState::create();
  if (!plugin.state) return fail("not enough memory for a Lua state");
  lua_State* L = plugin.state.get();
  if (auto error = lua_api::protected_call(L, [](lua_State* L) { open_plugin_libraries(L); })) {
    return fail(*error);
  }

  auto context = std::make_shared<lua_api::PluginHostContext>();
  context->ui_events = manager.ui_events;
  context->slug = descriptor.slug;
  context->plugin_dir = manager.plugins_dir / descriptor.slug;
  context->read_roots = collect_expanded_read_roots(descriptor.manifest.permissions.read_roots);
  context->store = plugin_host::plugin_store_open(manager.plugins_dir, descriptor.slug, manager.secrets);
  context->shared = manager.shared;
  context->name = descriptor.manifest.name;
  plugin.context = context;
  if (auto error = lua_api::register_lua_host_api(L, std::move(context))) return fail(*error);

  if (descriptor.path.has_parent_path()) {
    std::string folder = text::utf8_lossy(descriptor.path.parent_path().string());
    if (auto error = lua_api::protected_call(L, [&](lua_State* L) { prepend_package_path(L, folder); })) {
      return fail(*error);
    }
  }

  auto bytes = files::read_bytes(descriptor.path);
  if (!bytes) return fail(bytes.error().message());

  std::string chunk_name = "@" + descriptor.slug + "/" + descriptor.manifest.entry;
  auto error = lua_api::protected_call(L, [&](lua_State* L) {
    load_entry_chunk(L, *bytes, chunk_name);
    lua_call(L, 0, 1);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_getglobal(L, "plugin");
      if (!lua_istable(L, -1)) lua_api::raise_error(L, "plugin script must return a table of callbacks");
    }
    plugin.callbacks = luaL_ref(L, LUA_REGISTRYINDEX);
  });
  if (error) return fail(*error);
  return plugin;
}

}  // namespace vk::plugins
