/*
 * Reads game controllers through SDL on one background thread and publishes each reading as an
 * immutable snapshot for other threads. start_controller_library has to succeed before
 * spawn_controller_monitor, since the thread ends at once without it. ControllerMonitor::update
 * pumps SDL, drops pads that left, opens new ones and sorts them into four XInput slots or a
 * general list, with details of one active pad. run_controller_monitor paces these passes and
 * sleeps on a device watch while no pad is open. Readers take the latest snapshot through a
 * pointer guarded by a mutex.
 */
#include "input/controller_monitor.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "input/key_spec.h"
#include "vk/platform/device_watch.h"
#include "utils/logging.h"
#include "utils/threads.h"

namespace vk::input {
namespace {

using namespace std::chrono_literals;

constexpr auto kPadInterval = 16ms;

// A trigger counts as pressed above 30 of 255.
constexpr int kTriggerThreshold = 30;

// Written by start_controller_library and read on the monitor thread, hence atomic.
std::atomic<bool> g_library_ok{false};

// Guards only the pointer. The snapshot behind it is const, so readers use it without the lock.
std::mutex g_snapshot_mutex;
// Starts as an empty snapshot, so a reader that comes before the first pass gets no pads rather
// than a null pointer.
std::shared_ptr<const PadSnapshot> g_snapshot = std::make_shared<const PadSnapshot>();

// Each half is divided by its own extent because the range is lopsided: -32768 gives exactly -1
// and 32767 exactly 1.
float axis_value(int16_t raw) { return raw < 0 ? static_cast<float>(raw) / 32768.0f : static_cast<float>(raw) / 32767.0f; }

uint8_t trigger_byte(SDL_GameController* pad, SDL_GameControllerAxis axis) {
  // Negative readings are cut to 0, since they would wrap in the unsigned byte. The scaling rounds
  // down: 16384 * 255 / 32767 gives 127.
  const int raw = std::max<int>(0, SDL_GameControllerGetAxis(pad, axis));
  return static_cast<uint8_t>(raw * 255 / 32767);
}

// SDL counts down as positive. The negation is done in int and clamped because -32768 would become
// 32768, which int16_t cannot hold; it ends as 32767.
int16_t up_is_positive(int16_t y) { return static_cast<int16_t>(std::clamp(-static_cast<int>(y), -32768, 32767)); }

bool held(SDL_GameController* pad, SDL_GameControllerButton button) {
  return SDL_GameControllerGetButton(pad, button) != 0;
}

// Decides in update whether a pad competes for an XInput slot. The vendor id also admits pads that
// SDL gives another type.
bool is_xbox_type(SDL_GameController* pad) {
  const auto type = SDL_GameControllerGetType(pad);
  return type == SDL_CONTROLLER_TYPE_XBOX360 || type == SDL_CONTROLLER_TYPE_XBOXONE ||
         SDL_GameControllerGetVendor(pad) == 0x045E;
}

struct BitOf {
  SDL_GameControllerButton button;
  uint16_t bit;
};
// One bit for each button, so held ones can be combined: start and A together give 0x1010. Guide
// and touchpad have no row and never show in this form.
constexpr BitOf kXInputBits[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x1},      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x2},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x4},    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x8},
    {SDL_CONTROLLER_BUTTON_START, 0x10},       {SDL_CONTROLLER_BUTTON_BACK, 0x20},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x40},   {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x80},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x100}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x200},
    {SDL_CONTROLLER_BUTTON_A, 0x1000},         {SDL_CONTROLLER_BUTTON_B, 0x2000},
    {SDL_CONTROLLER_BUTTON_X, 0x4000},         {SDL_CONTROLLER_BUTTON_Y, 0x8000},
};

// The packet is the monitor's pass count, so it rises on every pass even when nothing on the pad
// moved.
XInputPadState xinput_form(SDL_GameController* pad, uint32_t packet) {
  XInputPadState s;
  s.packet = packet;
  for (const auto& b : kXInputBits) {
    if (held(pad, b.button)) s.buttons |= b.bit;
  }
  s.left_trigger = trigger_byte(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
  s.right_trigger = trigger_byte(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
  s.thumb_lx = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
  s.thumb_ly = up_is_positive(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY));
  s.thumb_rx = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX);
  s.thumb_ry = up_is_positive(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY));
  return s;
}

LibraryPad library_form(SDL_GameController* pad, int32_t id) {
  LibraryPad p;
  p.id = id;
  p.lx = axis_value(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX));
  // Flipped as a float, where -1 simply becomes 1, so the clamp of up_is_positive is not needed.
  p.ly = -axis_value(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY));
  p.rx = axis_value(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX));
  p.ry = -axis_value(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY));
  const uint8_t lt = trigger_byte(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
  const uint8_t rt = trigger_byte(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
  p.lt = static_cast<float>(lt) / 255.0f;
  p.rt = static_cast<float>(rt) / 255.0f;
  // Compared after scaling to a byte: a raw reading of 3984 gives 31 and counts as pressed, while
  // 3983 gives 30 and does not.
  p.trigger_l = lt > kTriggerThreshold;
  p.trigger_r = rt > kTriggerThreshold;
  p.south = held(pad, SDL_CONTROLLER_BUTTON_A);
  p.east = held(pad, SDL_CONTROLLER_BUTTON_B);
  p.west = held(pad, SDL_CONTROLLER_BUTTON_X);
  p.north = held(pad, SDL_CONTROLLER_BUTTON_Y);
  p.dpad_up = held(pad, SDL_CONTROLLER_BUTTON_DPAD_UP);
  p.dpad_down = held(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  p.dpad_left = held(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  p.dpad_right = held(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
  p.bumper_l = held(pad, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
  p.bumper_r = held(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  p.stick_l = held(pad, SDL_CONTROLLER_BUTTON_LEFTSTICK);
  p.stick_r = held(pad, SDL_CONTROLLER_BUTTON_RIGHTSTICK);
  p.select = held(pad, SDL_CONTROLLER_BUTTON_BACK);
  p.start = held(pad, SDL_CONTROLLER_BUTTON_START);
  p.touchpad = held(pad, SDL_CONTROLLER_BUTTON_TOUCHPAD);
  return p;
}

// Position names held, by the buttons' roles: with button labels off, the
// face buttons are named by where they sit on every family.
std::vector<std::string> pressed_button_names(SDL_GameController* pad) {
  // The id is a filler; this form is used only to read the buttons and is dropped on return.
  const LibraryPad p = library_form(pad, 0);
  // Must follow the order of DINPUT_BUTTON_NAMES, and that table must not grow past 17 entries, or
  // the loop below reads beyond the array. The guide button is read directly because LibraryPad
  // has no field for it.
  const bool by_index[17] = {p.south,    p.east,     p.north,   p.west,  p.bumper_l,
                             p.bumper_r, p.trigger_l, p.trigger_r, p.stick_l, p.stick_r,
                             p.select,   p.start,    held(pad, SDL_CONTROLLER_BUTTON_GUIDE),
                             p.dpad_up,  p.dpad_down, p.dpad_left, p.dpad_right};
  std::vector<std::string> names;
  for (size_t i = 0; i < DINPUT_BUTTON_NAMES.size(); ++i) {
    if (by_index[i]) names.emplace_back(DINPUT_BUTTON_NAMES[i]);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Held joystick buttons that the pad's mapping binds to no standard button,
// as the button kind (1) in bits 16 to 23 and the index below.
std::vector<uint32_t> unmapped_buttons_held(SDL_GameController* pad) {
  SDL_Joystick* joystick = SDL_GameControllerGetJoystick(pad);
  const int count = SDL_JoystickNumButtons(joystick);
  // SDL reports a failed count as a negative number; the cut to 0 keeps it from turning into a
  // huge size, and the last loop then does nothing.
  std::vector<bool> bound(static_cast<size_t>(std::max(count, 0)), false);
  for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
    const auto bind = SDL_GameControllerGetBindForButton(pad, static_cast<SDL_GameControllerButton>(b));
    // The mapping may name a button index this device does not have, so the index is checked
    // before it is used.
    if (bind.bindType == SDL_CONTROLLER_BINDTYPE_BUTTON && bind.value.button >= 0 && bind.value.button < count) {
      bound[static_cast<size_t>(bind.value.button)] = true;
    }
  }
  // Some pads have triggers that are plain buttons, bound to an axis. Without this loop such a
  // button would be reported twice, as a trigger and as an unmapped code.
  for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
    const auto bind = SDL_GameControllerGetBindForAxis(pad, static_cast<SDL_GameControllerAxis>(a));
    if (bind.bindType == SDL_CONTROLLER_BINDTYPE_BUTTON && bind.value.button >= 0 && bind.value.button < count) {
      bound[static_cast<size_t>(bind.value.button)] = true;
    }
  }
  std::vector<uint32_t> codes;
  for (int b = 0; b < count; ++b) {
    if (!bound[static_cast<size_t>(b)] && SDL_JoystickGetButton(joystick, b)) {
      // Button 5 becomes 0x10005.
      codes.push_back((1u << 16) | static_cast<uint32_t>(b));
    }
  }
  return codes;
}

// SDL gives 0 when it does not know an id, so 0 is passed on as none.
std::optional<uint16_t> known_id(uint16_t id) { return id ? std::optional(id) : std::nullopt; }

}  // namespace

bool start_controller_library() {
  // The static initialiser runs once even when threads race here. Its result sticks, so a failed
  // start is not tried again by later calls.
  static const bool ok = [] {
    // Pads keep reporting while the game has the focus; the monitor pumps
    // them itself, and the face buttons keep their places on every family.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // With automatic updates off, pad states change only when update calls
    // SDL_GameControllerUpdate.
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    // The hints are set first so that the subsystem already starts under them.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
      logging::target("vostel_sdk::input::dinput")
          ->warn("gamepad library failed to initialise ({}); DirectInput controller support is disabled",
                 SDL_GetError());
      return false;
    }
    // Pads never wake the UI loop: the monitor reads them.
    SDL_GameControllerEventState(SDL_IGNORE);
    SDL_JoystickEventState(SDL_IGNORE);
    return true;
  }();
  g_library_ok = ok;
  return ok;
}

// Every id in slots and active is also a key of open; update keeps this true by clearing both
// before it closes a pad.
struct ControllerMonitor::State {
  // Open pads by instance id.
  std::map<int32_t, SDL_GameController*> open;
  // The position here is the XInput slot number that readers see, so a pad keeps its place as long
  // as it stays attached.
  std::array<std::optional<int32_t>, 4> slots;
  // Stays with the same pad until that pad goes away, even when others arrive.
  std::optional<int32_t> active;
  uint32_t packet = 0;
};

ControllerMonitor::ControllerMonitor() : state_(std::make_unique<State>()) {}

ControllerMonitor::~ControllerMonitor() {
  for (auto& [id, pad] : state_->open) SDL_GameControllerClose(pad);
}

PadSnapshot ControllerMonitor::update() {
  State& s = *state_;
  // Has to come first: the attached checks and all readings below show the state as of this call.
  SDL_GameControllerUpdate();
  ++s.packet;
  // Pads that went away give up their slot and their place as active pad.
  for (auto it = s.open.begin(); it != s.open.end();) {
    if (SDL_GameControllerGetAttached(it->second)) {
      ++it;
      continue;
    }
    // An empty slot never equals an id, so only the slot of the pad that left is cleared.
    for (auto& slot : s.slots) {
      if (slot == it->first) slot.reset();
    }
    if (s.active == it->first) s.active.reset();
    SDL_GameControllerClose(it->second);
    // Erasing gives the next valid iterator. It comes last because the steps above still need the
    // id and the pad.
    it = s.open.erase(it);
  }
  PadSnapshot snap;
  std::vector<std::pair<int32_t, SDL_GameController*>> others;
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    if (!SDL_IsGameController(i)) continue;
    // The device index i shifts as pads come and go; the instance id does not, so everything kept
    // between passes is keyed by id.
    const int32_t id = SDL_JoystickGetDeviceInstanceID(i);
    auto found = s.open.find(id);
    if (found == s.open.end()) {
      SDL_GameController* pad = SDL_GameControllerOpen(i);
      // A pad that cannot be opened is left out of this pass and tried again on the next one.
      if (!pad) continue;
      found = s.open.emplace(id, pad).first;
    }
    SDL_GameController* pad = found->second;
    if (is_xbox_type(pad)) {
      auto slot = std::find(s.slots.begin(), s.slots.end(), id);
      // The pad's old slot is looked for first, then the lowest free one. With ids 7, none, 9 in
      // the first three slots, 9 stays third and a new pad 10 becomes second.
      if (slot == s.slots.end()) slot = std::find(s.slots.begin(), s.slots.end(), std::nullopt);
      if (slot != s.slots.end()) {
        *slot = id;
        snap.xinput[static_cast<size_t>(slot - s.slots.begin())] = xinput_form(pad, s.packet);
        continue;
      }
    }
    // Also reached by an Xbox pad that finds all four slots taken; it is then treated like any
    // other pad.
    others.emplace_back(id, pad);
  }
  for (const auto& [id, pad] : others) {
    // The list is capped at eight pads, but the active pad is chosen from the uncapped one.
    if (snap.library.size() == 8) break;
    snap.library.push_back(library_form(pad, id));
  }
  if (!s.active && !others.empty()) s.active = others.front().first;
  if (s.active) {
    // Cannot throw: an active id was put in open before it was chosen and is reset when its pad is
    // closed.
    SDL_GameController* pad = s.open.at(*s.active);
    const char* mapped = SDL_GameControllerName(pad);
    // Falls back to the joystick's own name, and the call below uses an empty text when that is
    // null too.
    const char* name = mapped ? mapped : SDL_JoystickName(SDL_GameControllerGetJoystick(pad));
    const auto family = controller_family(name ? name : "", known_id(SDL_GameControllerGetVendor(pad)));
    snap.family = static_cast<uint8_t>(family);
    snap.generation = family == ControllerFamily::PlayStation
                          ? static_cast<uint8_t>(playstation_generation(known_id(SDL_GameControllerGetProduct(pad))))
                          : 2;
    snap.pressed_names = pressed_button_names(pad);
    snap.raw_codes = unmapped_buttons_held(pad);
  }
  return snap;
}

// Reflects the last update, so it does not notice a pad plugged in since then.
bool ControllerMonitor::any_pad() const { return !state_->open.empty(); }

void run_controller_monitor(ControllerMonitor& monitor, platform::DeviceWatch* watch, const MonitorPacing& pacing,
                            const std::function<void(PadSnapshot)>& publish, std::stop_token stop) {
  using Clock = std::chrono::steady_clock;
  // Passes run at the short interval for the settle time even with no pad, both at the start and
  // after each arrival.
  auto look_until = Clock::now() + pacing.settle;
  while (!stop.stop_requested()) {
    // Publishing comes before any waiting, so the empty snapshot after the last pad is pulled out
    // goes out before the thread rests.
    publish(monitor.update());
    // Without a watch nothing could end the rest early, so the loop keeps polling.
    if (!watch || monitor.any_pad() || Clock::now() < look_until) {
      std::this_thread::sleep_for(kPadInterval);
      continue;
    }
    // Nothing is open, so only a device that arrives can change the pads:
    // no pass is needed until one does.
    if (watch->wait(pacing.recheck)) look_until = Clock::now() + pacing.settle;
  }
}

void spawn_controller_monitor() {
  static std::atomic<bool> started{false};
  // The exchange hands the old value to exactly one first caller, so at most one monitor thread is
  // ever spawned.
  if (started.exchange(true)) return;
  auto thread = threads::spawn("dinput-controller-monitor", [](std::stop_token stop) {
    if (!g_library_ok) return;
    // Created on the thread that uses it, so its state needs no lock; only the published snapshot
    // crosses threads.
    ControllerMonitor monitor;
    auto watch = platform::DeviceWatch::open_input_devices();
    run_controller_monitor(monitor, watch.get(), MonitorPacing{}, publish_controller_snapshot, stop);
  });
  // A monitor that cannot start leaves the pads empty; it is not retried.
  if (thread) thread->detach();
}

// The returned pointer keeps its snapshot alive and unchanged even after newer ones are published.
std::shared_ptr<const PadSnapshot> controller_snapshot() {
  std::lock_guard lock(g_snapshot_mutex);
  return g_snapshot;
}

void publish_controller_snapshot(PadSnapshot snapshot) {
  // Built before the lock is taken, to hold it only for the swap. After the swap fresh holds the
  // old snapshot and, being declared before the lock, is destroyed after the mutex is released.
  auto fresh = std::make_shared<const PadSnapshot>(std::move(snapshot));
  std::lock_guard lock(g_snapshot_mutex);
  g_snapshot.swap(fresh);
}

}  // namespace vk::input
