// Random text through the plugins' JSON reader: it must never crash, hang or
// grow without bound; what it decodes must encode again, and the encoded
// text must be JSON that the library reads back.
#include <lua.hpp>

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "lua_api/json_lua.h"
#include "lua_api/lua_state.h"
#include "require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static vk::lua_api::LuaState state = vk::lua_api::LuaState::create();
  lua_State* L = state.get();
  lua_settop(L, 0);
  auto failure = vk::lua_api::protected_call(L, [&](lua_State* L) {
    auto decoded = vk::lua_api::push_json_text(L, text);
    if (!decoded) {
      require(!decoded.error().message.empty());
      return;
    }
    auto value = vk::lua_api::lua_to_json(L, -1);
    require(value.has_value());
    std::string encoded = vk::lua_api::write_json(*value);
    require(nlohmann::json::accept(encoded));
  });
  require(!failure || failure->find("not enough memory") != std::string::npos);
  lua_gc(L, LUA_GCCOLLECT);
  return 0;
}
