// vostel.chat, vostel.input and the pad and bind functions of `vostel`:
// typing into the game's chat, tapping keys, the controllers, the game's
// action bindings and the bind capture.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

#include "game/game_window.h"
#include "input/button_icons.h"
#include "input/controller_monitor.h"
#include "input/key_capture.h"
#include "input/key_send.h"
#include "lua_api/host_context.h"
#include "lua_api/input_devices.h"
#include "lua_api/registrars.h"
#include "save_file/action_bindings_cache.h"
#include "utils/text.h"
#include "utils/threads.h"

namespace vk::lua_api {

namespace {

using namespace std::chrono_literals;

// Serves Lua calls for chat, key taps, pad readings, action bindings and the capture of one
// gamepad button. Focus, the key injector, the input sources and the capture thread are reached
// through input_devices(), so replacing a function there redirects the calls that use it. A
// capture runs in the background: one call marks g_capture as pending and starts a thread, that
// thread stores the outcome, and a later poll hands it over. g_capture_mutex guards this state,
// which is common to all plugins. register_input puts the functions into the Lua tables.
std::mutex g_capture_mutex;
BindCaptureState g_capture;

// A plain function, so that it can also be handed to type_text_into_game as its focus check.
bool focused() { return input_devices().game_focused(); }

// --- chat and keys

int chat_send(lua_State* L) {
  const std::string channel_arg = arg_text(L, 1);
  const std::string message = arg_text(L, 2);
  if (!focused()) raise_error(L, "vostel.chat.send requires Rocket League to be focused");
  // Lower-casing first lets "Team" pass as "team"; an unknown channel is refused before a key is
  // tapped.
  const std::string channel = text::lower_for_ascii_match(channel_arg);
  if (channel != "global" && channel != "team" && channel != "party") {
    raise_error(L, "vostel.chat.send: unknown channel '" + channel + "', expected global, team or party");
  }
  platform::KeyInjector* out = input_devices().injector();
  input::send_key_tap(save_file::chat_channel_key(channel), out);
  std::this_thread::sleep_for(100ms);
  // Focus may have gone during the wait, so it is read again before the text and once more before
  // Enter. If any of these checks fails, Enter is not tapped and control falls through to the
  // error at the end.
  if (focused() && input::type_text_into_game(message, focused, out)) {
    std::this_thread::sleep_for(30ms);
    if (focused()) {
      input::send_key_tap("enter", out);
      return 0;
    }
  }
  raise_error(L, "vostel.chat.send stopped because Rocket League lost focus");
}

int input_send(lua_State* L) {
  std::vector<std::string> keys;
  const int count = lua_gettop(L);
  for (int i = 1; i <= count; ++i) keys.push_back(arg_text(L, i));
  if (host_context(L).shared->in_match) raise_error(L, "vostel.input.send is disabled while a match is in progress");
  if (!focused()) raise_error(L, "vostel.input.send requires Rocket League to be focused");
  platform::KeyInjector* out = input_devices().injector();
  // Names are checked one at a time as they are sent. With "a" and then an unknown name, "a" has
  // already been tapped when the error is raised.
  for (const auto& key : keys) {
    if (!focused()) raise_error(L, "vostel.input.send stopped because Rocket League lost focus");
    if (!input::send_key_tap(key, out)) raise_error(L, "vostel.input.send: unknown key '" + key + "'");
  }
  return 0;
}

// --- controllers

void set_number(lua_State* L, const char* key, double value) {
  lua_pushnumber(L, value);
  // Index -2 is the table beneath the value just pushed. lua_setfield pops the value, so the table
  // is on top again for the next setter.
  lua_setfield(L, -2, key);
}

void set_bool(lua_State* L, const char* key, bool value) {
  lua_pushboolean(L, value);
  lua_setfield(L, -2, key);
}

void set_text(lua_State* L, const char* key, std::string_view value) {
  lua_pushlstring(L, value.data(), value.size());
  lua_setfield(L, -2, key);
}

// Each side is divided by its own limit because int16_t reaches one step further below zero:
// -32768 gives -1.0, 32767 gives 1.0 and -16384 gives -0.5.
double thumb(int16_t raw) { return raw < 0 ? raw / 32768.0 : raw / 32767.0; }

void push_xinput_pad(lua_State* L, uint32_t slot, const input::XInputPadState& s) {
  lua_createtable(L, 0, 28);
  set_text(L, "id", "xinput-" + std::to_string(slot));
  // The id counts from 0 and the name from 1, so slot 0 is "xinput-0" and "XInput Controller 1".
  set_text(L, "name", "XInput Controller " + std::to_string(slot + 1));
  set_text(L, "kind", "xinput");
  set_number(L, "lx", thumb(s.thumb_lx));
  set_number(L, "ly", thumb(s.thumb_ly));
  set_number(L, "rx", thumb(s.thumb_rx));
  set_number(L, "ry", thumb(s.thumb_ry));
  set_number(L, "lt", s.left_trigger / 255.0);
  set_number(L, "rt", s.right_trigger / 255.0);
  // Several buttons can be set in one value: 0x1001 makes both btn_south and dpad_up true.
  auto bit = [&](uint16_t mask) { return (s.buttons & mask) != 0; };
  set_bool(L, "btn_south", bit(0x1000));
  set_bool(L, "btn_east", bit(0x2000));
  set_bool(L, "btn_west", bit(0x4000));
  set_bool(L, "btn_north", bit(0x8000));
  set_bool(L, "dpad_up", bit(0x1));
  set_bool(L, "dpad_down", bit(0x2));
  set_bool(L, "dpad_left", bit(0x4));
  set_bool(L, "dpad_right", bit(0x8));
  set_bool(L, "bumper_l", bit(0x100));
  set_bool(L, "bumper_r", bit(0x200));
  // The comparison is strict: 30 is still released and 31 is pressed, while lt and rt carry the
  // analogue value either way.
  set_bool(L, "trigger_l", s.left_trigger > 30);
  set_bool(L, "trigger_r", s.right_trigger > 30);
  set_bool(L, "stick_l", bit(0x40));
  set_bool(L, "stick_r", bit(0x80));
  set_bool(L, "select", bit(0x20));
  set_bool(L, "start", bit(0x10));
  // No bit is read for these two; setting false gives scripts a boolean instead of nil.
  set_bool(L, "touchpad", false);
  set_bool(L, "meta", false);
}

// Leaves one new table on the stack. Without named, the name and kind fields are left out and read
// as nil in Lua.
void push_library_pad(lua_State* L, const input::LibraryPad& p, bool named) {
  lua_createtable(L, 0, 26);
  const std::string id = std::to_string(p.id);
  set_text(L, "id", id);
  if (named) {
    set_text(L, "name", "Gamepad " + id);
    set_text(L, "kind", "universal");
  }
  set_number(L, "lx", p.lx);
  set_number(L, "ly", p.ly);
  set_number(L, "rx", p.rx);
  set_number(L, "ry", p.ry);
  set_number(L, "lt", p.lt);
  set_number(L, "rt", p.rt);
  set_bool(L, "btn_south", p.south);
  set_bool(L, "btn_east", p.east);
  set_bool(L, "btn_west", p.west);
  set_bool(L, "btn_north", p.north);
  set_bool(L, "dpad_up", p.dpad_up);
  set_bool(L, "dpad_down", p.dpad_down);
  set_bool(L, "dpad_left", p.dpad_left);
  set_bool(L, "dpad_right", p.dpad_right);
  set_bool(L, "bumper_l", p.bumper_l);
  set_bool(L, "bumper_r", p.bumper_r);
  set_bool(L, "trigger_l", p.trigger_l);
  set_bool(L, "trigger_r", p.trigger_r);
  set_bool(L, "stick_l", p.stick_l);
  set_bool(L, "stick_r", p.stick_r);
  set_bool(L, "select", p.select);
  set_bool(L, "start", p.start);
  set_bool(L, "touchpad", p.touchpad);
}

// Leaves a Lua array on the stack, built from a single snapshot; with no pads it is an empty
// table, not nil.
void push_library_pads(lua_State* L, bool named) {
  const auto snapshot = input::controller_snapshot();
  lua_createtable(L, static_cast<int>(snapshot->library.size()), 0);
  lua_Integer n = 0;
  for (const auto& pad : snapshot->library) {
    push_library_pad(L, pad, named);
    lua_rawseti(L, -2, ++n);
  }
}

// The library's pads are listed only when no XInput slot answers, so the two sources never mix in
// one result. Empty slots leave no gap: pads in slots 0 and 2 become entries 1 and 2, and their
// ids still tell the slot.
int controllers(lua_State* L) {
  input::InputSources& in = input_devices().sources();
  lua_newtable(L);
  lua_Integer n = 0;
  for (uint32_t slot = 0; slot < 4; ++slot) {
    if (auto state = in.xinput_state(slot)) {
      push_xinput_pad(L, slot, *state);
      lua_rawseti(L, -2, ++n);
    }
  }
  if (n > 0) return 1;
  // Drops the empty table, since push_library_pads pushes its own.
  lua_pop(L, 1);
  push_library_pads(L, true);
  return 1;
}

// Unlike controllers, this reads the library's pads even when XInput pads are present, and gives
// them no name or kind.
int poll_gamepads(lua_State* L) {
  push_library_pads(L, false);
  return 1;
}

// --- bindings

int is_action_pressed(lua_State* L) {
  lua_pushboolean(L, save_file::action_binding_pressed(arg_text(L, 1), input_devices().sources()));
  return 1;
}

int is_bind_pressed(lua_State* L) {
  lua_pushboolean(L, input::is_key_name_pressed(arg_text(L, 1), input_devices().sources()));
  return 1;
}

int get_action_binds(lua_State* L) {
  const auto binds = save_file::cached_action_bindings(arg_text(L, 1));
  lua_createtable(L, static_cast<int>(binds.size()), 0);
  lua_Integer n = 0;
  for (const auto& bind : binds) {
    lua_pushlstring(L, bind.data(), bind.size());
    lua_rawseti(L, -2, ++n);
  }
  return 1;
}

int bind_type_label(lua_State* L) {
  auto spec = input::parse_key_spec(arg_text(L, 1));
  const char* label = "";
  // A name that does not parse, or one that is no controller key, keeps the empty label. For the
  // rest the label follows the preferred controller's kind, not the bind itself.
  if (spec && spec->is_controller) {
    switch (input::preferred_controller_kind(input_devices().sources())) {
      case input::PreferredControllerKind::XInput: label = "(Xinput)"; break;
      case input::PreferredControllerKind::Ps4:
      case input::PreferredControllerKind::Ps5: label = "(Playstation)"; break;
      case input::PreferredControllerKind::Generic: label = "(Dinput)"; break;
    }
  }
  lua_pushstring(L, label);
  return 1;
}

int ui_scale(lua_State* L) {
  lua_pushnumber(L, save_file::cached_ui_scale());
  return 1;
}

int refresh_action_binds(lua_State*) {
  save_file::refresh_action_bindings();
  return 0;
}

// --- bind capture

void finish_capture(std::optional<input::KeySpec> spec) {
  // Runs on the capture thread, or on the caller's when no thread started. It takes the mutex
  // itself, so callers must not hold it.
  std::lock_guard lock(g_capture_mutex);
  if (spec) {
    g_capture = {BindCaptureState::Status::Done, input::gamepad_button_name(*spec)};
  } else {
    g_capture = {BindCaptureState::Status::Timeout, {}};
  }
}

int capture_bind_async(lua_State* L) {
  const std::optional<double> seconds = opt_number(L, 1);
  {
    // Check and change share one lock, so two starts cannot both pass. The block ends before the
    // thread is started because finish_capture locks the same non-recursive mutex. Pending is
    // stored first, or a quick capture could have its result overwritten; an unread earlier result
    // is dropped here.
    std::lock_guard lock(g_capture_mutex);
    if (g_capture.status == BindCaptureState::Status::Pending) {
      lua_pushboolean(L, false);
      return 1;
    }
    g_capture = {BindCaptureState::Status::Pending, {}};
  }
  // A time-out that is no number waits the default rather than never ending.
  const double wanted = seconds && !std::isnan(*seconds) ? *seconds : 10.0;
  // Clamping before the cast keeps the value within int64_t: 0.2 becomes 1 s, 300 and infinity
  // become 60 s, and 2.5 gives 2,500,000,000 ns.
  const auto timeout = std::chrono::nanoseconds(static_cast<int64_t>(std::clamp(wanted, 1.0, 60.0) * 1e9));
  // Looked up here because input_devices() is for the UI thread only. The thread keeps just this
  // pointer, so the sources must outlive the capture.
  input::InputSources* in = &input_devices().sources();
  const bool started = input_devices().start_capture(timeout, [timeout, in] {
    finish_capture(input::capture_gamepad_button(timeout, *in));
  });
  // The state never stays pending without a thread to end it.
  if (!started) finish_capture(std::nullopt);
  // True also when no thread could start; the next capture_bind_result then reports "timeout".
  lua_pushboolean(L, true);
  return 1;
}

// Returns a status and a bind, the bind being nil unless done. A finished result can be read once:
// "done" or "timeout" sets the state back to idle, so the next poll, from whichever plugin, sees
// "idle".
int capture_bind_result(lua_State* L) {
  std::lock_guard lock(g_capture_mutex);
  switch (g_capture.status) {
    case BindCaptureState::Status::Idle: lua_pushstring(L, "idle"); lua_pushnil(L); break;
    case BindCaptureState::Status::Pending: lua_pushstring(L, "pending"); lua_pushnil(L); break;
    case BindCaptureState::Status::Timeout:
      lua_pushstring(L, "timeout");
      lua_pushnil(L);
      g_capture = {};
      break;
    case BindCaptureState::Status::Done:
      lua_pushstring(L, "done");
      // Lua copies the bytes here, so this must come before the reset that clears the string.
      lua_pushlstring(L, g_capture.bind.data(), g_capture.bind.size());
      g_capture = {};
      break;
  }
  return 2;
}

constexpr HostFunction kChat[] = {{"send", guarded<chat_send>, false}};
constexpr HostFunction kInput[] = {{"send", guarded<input_send>, true}};
constexpr HostFunction kFunctions[] = {
    {"controllers", guarded<controllers>, false},
    {"poll_gamepads", guarded<poll_gamepads>, false},
    {"is_action_pressed", guarded<is_action_pressed>, false},
    {"is_bind_pressed", guarded<is_bind_pressed>, false},
    {"get_action_binds", guarded<get_action_binds>, false},
    {"bind_type_label", guarded<bind_type_label>, false},
    {"capture_bind_async", guarded<capture_bind_async>, false},
    {"capture_bind_result", guarded<capture_bind_result>, false},
    {"ui_scale", guarded<ui_scale>, false},
    {"refresh_action_binds", guarded<refresh_action_binds>, false},
};

}  // namespace

InputDevices& input_devices() {
  // Built on the first call and returned by reference, so a changed member stays in force for
  // later calls.
  static InputDevices devices{
      [] { return game_window::rocket_league_is_focused(); },
      [] { return input::system_injector(); },
      []() -> input::InputSources& { return input::system_input(); },
      [](std::chrono::nanoseconds, std::function<void()> body) {
        // The time-out parameter goes unused because the body already carries it. Detaching lets
        // the capture run on without anyone joining it.
        auto thread = threads::spawn("", std::move(body));
        if (!thread) return false;
        thread->detach();
        return true;
      },
  };
  return devices;
}

void reset_bind_capture() {
  // Resets the state only; a capture thread still running is not stopped and will store its
  // outcome afterwards.
  std::lock_guard lock(g_capture_mutex);
  g_capture = {};
}

void register_input(lua_State* L, const HostTable& vostel) {
  set_sub_table(L, vostel, "chat", kChat);
  set_sub_table(L, vostel, "input", kInput);
  set_functions(L, vostel, kFunctions);
}

}  // namespace vk::lua_api
