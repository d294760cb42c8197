#include "lua_api/lua_state.h"

#include <lua.hpp>

#include <cstring>
#include <exception>

#include "lua_api/args.h"

namespace vk::lua_api {

namespace {

// Lua runs on the UI thread only, so the budget of the call running now is
// per thread.
struct Budget {
  int depth = 0;
  std::chrono::steady_clock::time_point deadline;
};
thread_local Budget g_budget;

// Instructions between two looks at the clock while within the budget.
constexpr int kBudgetCheckInstructions = 10'000;

void budget_hook(lua_State* L, lua_Debug* /*ar*/) {
  if (g_budget.depth == 0 || std::chrono::steady_clock::now() < g_budget.deadline) return;
  // From now on every instruction raises, so a loop around pcall cannot
  // catch its way past the limit.
  lua_sethook(L, budget_hook, LUA_MASKCOUNT, 1);
  luaL_error(L, "the call ran longer than %d seconds and was stopped", static_cast<int>(kCallbackBudget.count()));
}

int run_body(lua_State* L) {
  const auto* body = static_cast<const LuaBody*>(lua_touserdata(L, 1));
  lua_remove(L, 1);
  std::string failure;
  try {
    (*body)(L);
    return 0;
  } catch (const std::exception& e) {
    // Lua's own errors are not std::exceptions and pass through untouched.
    failure = e.what();
  }
  return luaL_error(L, "%s", failure.c_str());
}

}  // namespace

int add_error_position(lua_State* L) {
  if (lua_type(L, 1) != LUA_TSTRING) return 1;
  lua_Debug ar;
  // Level 1 raised the error: only a host function's errors lack a position
  // (error() places its own, or none when asked for none).
  if (!lua_getstack(L, 1, &ar) || !lua_getinfo(L, "Sn", &ar)) return 1;
  if (std::strcmp(ar.what, "C") != 0 || (ar.name && std::strcmp(ar.name, "error") == 0)) return 1;
  for (int level = 2; lua_getstack(L, level, &ar); ++level) {
    if (!lua_getinfo(L, "Sl", &ar) || ar.currentline <= 0) continue;
    lua_pushfstring(L, "%s:%d: ", ar.short_src, ar.currentline);
    lua_pushvalue(L, 1);
    lua_concat(L, 2);
    return 1;
  }
  return 1;
}

LuaState LuaState::create() { return LuaState(luaL_newstate()); }

void LuaState::reset() {
  if (state_ != nullptr) lua_close(std::exchange(state_, nullptr));
}

std::optional<std::string> protected_call(lua_State* L, LuaBody body) {
  int top = lua_gettop(L);
  if (!lua_checkstack(L, 2)) return std::string("stack overflow");
  lua_pushcfunction(L, run_body);
  lua_pushlightuserdata(L, &body);
  if (g_budget.depth == 0) g_budget.deadline = std::chrono::steady_clock::now() + kCallbackBudget;
  ++g_budget.depth;
  // Coroutines made from now on inherit the hook.
  lua_sethook(L, budget_hook, LUA_MASKCOUNT, kBudgetCheckInstructions);
  int status = lua_pcall(L, 1, 0, 0);
  --g_budget.depth;
  std::optional<std::string> error;
  if (status != LUA_OK) error = error_text(L, -1);
  lua_settop(L, top);
  return error;
}

}  // namespace vk::lua_api
