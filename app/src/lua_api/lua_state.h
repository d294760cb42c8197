// A thin owning layer over the Lua C API: one Lua state per plugin, closed
// when its owner goes, and protected calls that turn every Lua error (and any
// C++ exception thrown inside them) into text. The Lua headers stay out of
// this header.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

struct lua_State;

namespace vk::lua_api {

// Owns a lua_State and closes it on destruction (which runs the state's
// pending finalizers and drops every host function with what it holds).
class LuaState {
 public:
  LuaState() = default;
  explicit LuaState(lua_State* state) : state_(state) {}
  LuaState(LuaState&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  LuaState& operator=(LuaState&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
  }
  LuaState(const LuaState&) = delete;
  LuaState& operator=(const LuaState&) = delete;
  ~LuaState() { reset(); }

  // A new state with no libraries opened; empty when Lua has no memory for it.
  static LuaState create();

  lua_State* get() const { return state_; }
  explicit operator bool() const { return state_ != nullptr; }
  void reset();

 private:
  lua_State* state_ = nullptr;
};

// A non-owning callable reference, so protected_call needs no allocation.
class LuaBody {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, LuaBody>)
  LuaBody(F& f) : object_(&f), call_([](void* o, lua_State* L) { (*static_cast<F*>(o))(L); }) {}
  void operator()(lua_State* L) const { call_(object_, L); }

 private:
  void* object_;
  void (*call_)(void*, lua_State*);
};

// How long one call into a plugin may run: an endless loop must not freeze
// the program for good. Past it, the running Lua code raises an error at its
// next instructions (also inside the plugin's own pcall and coroutines), so
// the call fails as any callback error does.
inline constexpr std::chrono::seconds kCallbackBudget{5};

// Runs the body inside lua_pcall. The body may use any Lua API function that
// can raise; a raised error, or a C++ exception escaping the body, ends it and
// comes back as its text. The stack is restored to its height before the call.
// The outermost protected call on a thread starts the time budget; calls
// nested in it share that budget.
std::optional<std::string> protected_call(lua_State* L, LuaBody body);

// A message handler for lua_pcall: an error a host function raised (a bad
// argument to draw.line) gets the chunk name and line of the plugin's code
// that called it, as Lua's own errors carry theirs.
int add_error_position(lua_State* L);

template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, LuaBody>)
std::optional<std::string> protected_call(lua_State* L, F&& body) {
  return protected_call(L, LuaBody(body));
}

}  // namespace vk::lua_api
