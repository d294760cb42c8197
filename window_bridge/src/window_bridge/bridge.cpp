/*
 * Turns SDL window events into Dear ImGui input, and what the UI produced back into window calls,
 * one frame at a time. Incoming events are sorted into two stores: queue_ holds ordered input for
 * the context, and pending_ collects extra events that are read through frame_input().
 * take_frame_input drains queue_ into the context's IO until an event would overwrite or reorder
 * something already applied, and apply_frame_output later carries clipboard, links, cursor,
 * text-input area and viewport commands out. The cycle is therefore events, take_frame_input, the
 * UI's frame, apply_frame_output. Bridges share one unlocked count of text-input users, so they
 * belong on one thread.
 */
#include "window_bridge/bridge.h"

#include <SDL.h>
#include <imgui.h>
#include <spdlog/spdlog.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "vk/overloaded.h"
#include "vk/platform/shell_open.h"
#include "window_bridge/system_theme.h"
#include "window_bridge/x11_window.h"

namespace vk::bridge {
namespace {

// SDL's text input is one switch for all windows: it stays on while any
// bridge has a text field that wants typing.
int g_text_input_users = 0;

// Keys that move the cursor or edit text: kept apart from typed text within
// one frame, so "ab" then Enter is never seen as Enter then "ab".
bool is_edit_key(UiKey k, const Modifiers& m) {
  switch (k) {
    case UiKey::Tab: case UiKey::ArrowLeft: case UiKey::ArrowRight: case UiKey::ArrowUp: case UiKey::ArrowDown:
    case UiKey::PageUp: case UiKey::PageDown: case UiKey::Home: case UiKey::End: case UiKey::Insert:
    case UiKey::Delete: case UiKey::Backspace: case UiKey::Enter: case UiKey::Escape:
      return true;
    default:
      // With Ctrl or Super held even a letter acts as a command, so Ctrl+A is kept apart from
      // typed text just like Backspace.
      return m.ctrl || m.super;
  }
}

// ImGui calls work on one global current context. This makes ctx current for a block and restores
// the previous one on each way out, so bridges of several windows do not disturb each other.
class ContextScope {
 public:
  explicit ContextScope(ImGuiContext* ctx) : previous_(ImGui::GetCurrentContext()) { ImGui::SetCurrentContext(ctx); }
  ~ContextScope() { ImGui::SetCurrentContext(previous_); }

 private:
  ImGuiContext* previous_;
};

// SDL numbers the middle button before the right one, while ImGui puts right at 1 and middle at 2,
// so the value cannot be used directly. Unknown buttons give -1, which handle_event drops before
// it can index MouseDown.
int button_index(uint8_t sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return -1;
  }
}

// The order must follow ImGuiMouseCursor, because set_cursor_icon uses ImGui's value as the index
// into the cursors built from this table.
constexpr SDL_SystemCursor kSystemCursors[ImGuiMouseCursor_COUNT] = {
    SDL_SYSTEM_CURSOR_ARROW,     // Arrow
    SDL_SYSTEM_CURSOR_IBEAM,     // TextInput
    SDL_SYSTEM_CURSOR_SIZEALL,   // ResizeAll
    SDL_SYSTEM_CURSOR_SIZENS,    // ResizeNS
    SDL_SYSTEM_CURSOR_SIZEWE,    // ResizeEW
    SDL_SYSTEM_CURSOR_SIZENESW,  // ResizeNESW
    SDL_SYSTEM_CURSOR_SIZENWSE,  // ResizeNWSE
    SDL_SYSTEM_CURSOR_HAND,      // Hand
    SDL_SYSTEM_CURSOR_NO,        // NotAllowed
};

// A stable 64-bit hash (FNV-1a) of a touch device's id.
uint64_t device_hash(int64_t id) {
  uint64_t h = 14695981039346656037ull;
  for (int i = 0; i < 8; ++i) {
    // Bytes are taken lowest first by shifting, so the result does not depend on the machine's
    // byte order. The xor comes before the multiply, as FNV-1a requires.
    h ^= static_cast<uint64_t>(id >> (8 * i)) & 0xff;
    h *= 1099511628211ull;
  }
  return h;
}

// The X display a window is on, for what SDL does not ask of it.
void* x_display_of(SDL_Window* window) {
  auto native = native_window_of(window);
  return native ? native->display : nullptr;
}

// Counts characters by skipping UTF-8 continuation bytes, which have the form 10xxxxxx. "é" is C3
// A9: C3 counts, A9 does not, so the length is 1.
size_t utf8_length(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

// A missing pixel buffer counts as 0 bytes. A 2x2 bitmap needs 16 bytes and a hotspot of 0 or 1 on
// each axis. An empty 0x0 bitmap passes the size checks but fails the hotspot check, since 0 >= 0.
std::optional<std::string> cursor_bitmap_problem(const CursorBitmap& b) {
  size_t bytes = b.rgba ? b.rgba->size() : 0;
  if (b.width > 2048 || b.height > 2048) {
    return fmt::format("{}x{} pixels is larger than 2048x2048", b.width, b.height);
  }
  if (bytes % 4 != 0) return fmt::format("{} bytes is not a whole number of RGBA pixels", bytes);
  if (bytes / 4 != size_t{b.width} * b.height) {
    return fmt::format("{} bytes do not make {}x{} RGBA pixels", bytes, b.width, b.height);
  }
  if (b.hotspot_x >= b.width || b.hotspot_y >= b.height) {
    return fmt::format("the hotspot ({}, {}) lies outside the {}x{} bitmap", b.hotspot_x, b.hotspot_y, b.width,
                       b.height);
  }
  return std::nullopt;
}

// The context has to outlive the bridge, because the destructor makes it current again to take
// these settings back.
WindowBridge::WindowBridge(SDL_Window* window, ImGuiContext* ctx) : window_(window), ctx_(ctx) {
  ContextScope scope(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  // This pointer is how current() finds the bridge from inside UI code.
  io.BackendPlatformUserData = this;
  io.BackendPlatformName = "vk_window_bridge";
  io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
  io.MouseDrawCursor = false;
  auto k = [](UiKey key) { return static_cast<int>(key); };
  // KeyMap tells ImGui which KeysDown slot belongs to each of its keys. The slots are numbered by
  // UiKey, the same index take_frame_input writes to.
  io.KeyMap[ImGuiKey_Tab] = k(UiKey::Tab);
  io.KeyMap[ImGuiKey_LeftArrow] = k(UiKey::ArrowLeft);
  io.KeyMap[ImGuiKey_RightArrow] = k(UiKey::ArrowRight);
  io.KeyMap[ImGuiKey_UpArrow] = k(UiKey::ArrowUp);
  io.KeyMap[ImGuiKey_DownArrow] = k(UiKey::ArrowDown);
  io.KeyMap[ImGuiKey_PageUp] = k(UiKey::PageUp);
  io.KeyMap[ImGuiKey_PageDown] = k(UiKey::PageDown);
  io.KeyMap[ImGuiKey_Home] = k(UiKey::Home);
  io.KeyMap[ImGuiKey_End] = k(UiKey::End);
  io.KeyMap[ImGuiKey_Insert] = k(UiKey::Insert);
  io.KeyMap[ImGuiKey_Delete] = k(UiKey::Delete);
  io.KeyMap[ImGuiKey_Backspace] = k(UiKey::Backspace);
  io.KeyMap[ImGuiKey_Space] = k(UiKey::Space);
  io.KeyMap[ImGuiKey_Enter] = k(UiKey::Enter);
  io.KeyMap[ImGuiKey_Escape] = k(UiKey::Escape);
  // Both Enter keys share one slot, so ImGui sees them go down and up together.
  io.KeyMap[ImGuiKey_KeyPadEnter] = k(UiKey::Enter);
  io.KeyMap[ImGuiKey_A] = k(UiKey::A);
  io.KeyMap[ImGuiKey_C] = k(UiKey::C);
  io.KeyMap[ImGuiKey_V] = k(UiKey::V);
  io.KeyMap[ImGuiKey_X] = k(UiKey::X);
  io.KeyMap[ImGuiKey_Y] = k(UiKey::Y);
  io.KeyMap[ImGuiKey_Z] = k(UiKey::Z);
  io.GetClipboardTextFn = clipboard_get;
  io.SetClipboardTextFn = clipboard_set;
  io.ClipboardUserData = this;
  io.ImeSetInputScreenPosFn = ime_position;
  // A cursor that SDL cannot create stays in the list as null, which keeps the indexes in step
  // with kSystemCursors.
  for (SDL_SystemCursor c : kSystemCursors) system_cursors_.push_back(SDL_CreateSystemCursor(c));
  // SDL may have text input switched on from the start. It is turned off here unless another
  // bridge is already using it.
  if (g_text_input_users == 0) SDL_StopTextInput();
  last_frame_ = std::chrono::steady_clock::now();
  pending_.system_theme = system_theme(x_display_of(window_));
}

WindowBridge::~WindowBridge() {
  // ime_allowed_ is true exactly while this bridge holds one count, so the count drops once at
  // most, and the last user switches text input off.
  if (ime_allowed_ && --g_text_input_users == 0) SDL_StopTextInput();
  if (custom_cursor_) SDL_FreeCursor(custom_cursor_->cursor);
  for (SDL_Cursor* c : system_cursors_) {
    if (c) SDL_FreeCursor(c);
  }
  ContextScope scope(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  // Without clearing these, current() and ImGui's clipboard calls would still reach the destroyed
  // bridge through the surviving context.
  io.BackendPlatformUserData = nullptr;
  io.ClipboardUserData = nullptr;
  io.GetClipboardTextFn = nullptr;
  io.SetClipboardTextFn = nullptr;
  io.ImeSetInputScreenPosFn = nullptr;
}

// GetIO needs a current context, so that is tested first. The cast relies on
// BackendPlatformUserData holding a WindowBridge or null, so no other platform backend may share
// the context.
WindowBridge* WindowBridge::current() {
  if (!ImGui::GetCurrentContext()) return nullptr;
  return static_cast<WindowBridge*>(ImGui::GetIO().BackendPlatformUserData);
}

// Points to window units is zoom_, and window units to pixels is the window scale. A zoom of 1 on
// a window with scale 2 gives 2.
float WindowBridge::pixels_per_point() const { return zoom_ * window_scale(window_); }

// The context's input is not changed here, only collected. The consumed answers come from flags
// ImGui worked out for its latest frame, so they describe the UI as last shown, not as this event
// will leave it.
EventOutcome WindowBridge::handle_event(const SDL_Event& e) {
  ContextScope scope(ctx_);
  const ImGuiIO& io = ImGui::GetIO();
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return handle_key(e.key);
    // mods_ is the state handle_key last recorded, so a key event has to be handled before the
    // text it produces. Refused text still asks for a frame.
    case SDL_TEXTINPUT: {
      // Text typed with Ctrl or Super held is a shortcut, not text.
      if (!mods_.ctrl && !mods_.super && text_is_printable(e.text.text)) queue_.push_back(Text{e.text.text});
      return {io.WantCaptureKeyboard, true};
    }
    case SDL_TEXTEDITING:
      return handle_preedit(e.edit.text, e.edit.start, e.edit.length);
    // The long form carries its text by pointer. Null is read as empty text, which ends the
    // composition.
    case SDL_TEXTEDITING_EXT:
      return handle_preedit(e.editExt.text ? e.editExt.text : "", e.editExt.start, e.editExt.length);
    case SDL_MOUSEMOTION: {
      // Touches drive the pointer themselves (below); SDL's copies of them are dropped.
      if (e.motion.which == SDL_TOUCH_MOUSEID) return {false, false};
      // The mouse's own motion counts once the pointer is inside: the first
      // motion's delta reaches back to where the pointer was outside.
      if (pointer_pos_) {
        // The delta stays in SDL's window units, unlike the position below, which is divided by
        // zoom_.
        pending_.events.push_back(
            input::MouseMoved{{static_cast<float>(e.motion.xrel), static_cast<float>(e.motion.yrel)}});
      }
      move_pointer(Vec2{static_cast<float>(e.motion.x) / zoom_, static_cast<float>(e.motion.y) / zoom_});
      // Plain hovering is not claimed by the UI. Motion counts as consumed while an item is
      // active, such as a slider being dragged.
      return {ImGui::IsAnyItemActive(), true};
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.which == SDL_TOUCH_MOUSEID) return {false, false};
      int index = button_index(e.button.button);
      // A press or release outside the window (no pointer inside yet) is dropped.
      if (pointer_pos_ && index >= 0) queue_.push_back(Button{index, e.type == SDL_MOUSEBUTTONDOWN});
      return {io.WantCaptureMouse, true};
    }
    case SDL_MOUSEWHEEL: {
      if (e.wheel.which == SDL_TOUCH_MOUSEID) return {false, false};
      // A flipped wheel reports the opposite sign, so 1.5 becomes -1.5 and both kinds of device
      // end up with the same meaning.
      float sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
      queue_.push_back(Wheel{e.wheel.preciseX * sign, e.wheel.preciseY * sign});
      return {io.WantCaptureMouse, true};
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
      return handle_finger(e.tfinger, e.type);
    // A dDist of 0 gives the factor 1 and 0.1 gives about 1.105. With exp, spreading and then
    // pinching by the same amount multiply back to 1.
    case SDL_MULTIGESTURE: {
      // A pinch scales by e to the change of the fingers' spread; SDL's turn
      // is already in radians, clockwise on screen.
      pending_.events.push_back(input::Zoom{std::exp(e.mgesture.dDist)});
      pending_.events.push_back(input::Rotate{e.mgesture.dTheta});
      return {io.WantCaptureMouse, true};
    }
    case SDL_DROPFILE:
      if (e.drop.file) pending_.dropped_files.push_back(DroppedFile{std::string(e.drop.file), "", ""});
      return {false, true};
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE:
      return {false, true};
    case SDL_WINDOWEVENT:
      return handle_window_event(e.window);
    default:
      return {false, false};
  }
}

// pointer_pos_ changes at once, while the context learns of the move when the queue is drained. A
// button event handled straight after this already counts as inside the window.
void WindowBridge::move_pointer(Vec2 pos) {
  pointer_pos_ = pos;
  queue_.push_back(PointerMoved{pos});
}

// Each finger event is recorded as a Touch in pending_, and one chosen finger is also replayed as
// a left-button mouse. At x 0.5 in a window 800 wide with zoom 1, the position is 400.
EventOutcome WindowBridge::handle_finger(const SDL_TouchFingerEvent& f, uint32_t type) {
  const ImGuiIO& io = ImGui::GetIO();
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  // SDL gives the place as a fraction of the window.
  Vec2 pos{f.x * static_cast<float>(w) / zoom_, f.y * static_cast<float>(h) / zoom_};
  TouchPhase phase = type == SDL_FINGERDOWN ? TouchPhase::start : type == SDL_FINGERUP ? TouchPhase::end
                                                                                        : TouchPhase::move;
  pending_.events.push_back(input::Touch{device_hash(f.touchId), static_cast<uint64_t>(f.fingerId), phase, pos,
                                         std::clamp(f.pressure, 0.0f, 1.0f)});
  // One finger at a time drives the pointer.
  if (!pointer_touch_id_ || *pointer_touch_id_ == f.fingerId) {
    switch (phase) {
      case TouchPhase::start:
        pointer_touch_id_ = f.fingerId;
        // The move is queued ahead of the press so that the press lands under the finger. The
        // other way round, take_frame_input would hold the move back and the UI would see a click
        // at the old place.
        move_pointer(pos);
        queue_.push_back(Button{0, true});
        break;
      case TouchPhase::move:
        move_pointer(pos);
        break;
      case TouchPhase::end:
      case TouchPhase::cancel:
        pointer_touch_id_.reset();
        // The release goes ahead of PointerGone, which waits for the next frame once a button has
        // changed. The UI therefore sees the release at the finger's last place, not off screen.
        if (phase == TouchPhase::end) queue_.push_back(Button{0, false});
        pointer_pos_.reset();
        queue_.push_back(PointerGone{});
        break;
    }
  }
  return {phase == TouchPhase::move ? ImGui::IsAnyItemActive() : io.WantCaptureMouse, true};
}

// Passes on the text being composed, with its marked range as start and exclusive end. For "かな", 6
// bytes but 2 characters, start 1 and length 1 give (1, 2).
EventOutcome WindowBridge::handle_preedit(std::string_view text, int start, int length) {
  const ImGuiIO& io = ImGui::GetIO();
  // Empty text means the composition is over, after which handle_key lets presses through again.
  composing_ = !text.empty();
  // SDL counts the cursor in characters already.
  std::optional<std::pair<size_t, size_t>> range;
  size_t chars = utf8_length(text);
  // The sum is formed in size_t, so two large ints cannot overflow. A range that does not fit is
  // logged and left out, but the text is still delivered.
  if (start >= 0 && length >= 0 && static_cast<size_t>(start) + static_cast<size_t>(length) <= chars) {
    if (start != 0 || length != 0) range = {static_cast<size_t>(start), static_cast<size_t>(start) + length};
  } else {
    spdlog::warn("ignoring {}'s range because it is invalid",
                 fmt::format("Preedit({:?}, Some(({}, {})))", std::string(text), start,
                             static_cast<long long>(start) + length));
  }
  pending_.events.push_back(input::ImePreedit{std::string(text), range});
  return {io.WantCaptureKeyboard, true};
}

EventOutcome WindowBridge::handle_key(const SDL_KeyboardEvent& key) {
  const ImGuiIO& io = ImGui::GetIO();
  bool wants = io.WantCaptureKeyboard;
  bool pressed = key.state == SDL_PRESSED;
  SDL_Scancode sc = key.keysym.scancode;
  // While the input method composes, the keys are its own (the one that
  // commits, the one that deletes a composed letter...), and so are their
  // releases: none reaches the UI, and none asks for a frame.
  if (ime_allowed_ && composing_ && pressed) {
    // The key is remembered because its release may arrive after the composition has ended, when
    // composing_ no longer tells whose it is.
    ime_held_keys_.insert(sc);
    return {wants, false};
  }
  // A key pressed before the composition began is not in the set, so its release goes through and
  // the key does not stay down in the UI.
  if (ime_allowed_ && !pressed && ime_held_keys_.erase(sc) > 0) return {wants, false};
  // The UI counts held keys itself; repeats only need a frame.
  if (key.repeat) return {wants, true};
  SDL_Keymod m = static_cast<SDL_Keymod>(key.keysym.mod);
  Modifiers mods{(m & KMOD_ALT) != 0, (m & KMOD_CTRL) != 0, (m & KMOD_SHIFT) != 0, (m & KMOD_GUI) != 0};
  // The modifier change is queued before the key, so that for Ctrl+C the context already has Ctrl
  // when C goes down.
  if (mods != mods_) {
    mods_ = mods;
    queue_.push_back(ModifierChange{mods});
  }
  std::optional<UiKey> active;
  if (pressed) {
    active = active_ui_key(key.keysym.sym, sc);
    // The key is stored by physical position. If the layout turns A into Q while it is held, the
    // release still lets go of A.
    if (sc >= 0 && sc < SDL_NUM_SCANCODES) held_[sc] = active;
  } else if (sc >= 0 && sc < SDL_NUM_SCANCODES && held_[sc]) {
    // Release the key the press gave, even if the layout changed meanwhile.
    active = held_[sc];
    held_[sc].reset();
  } else {
    // No press was recorded for this release, for example because it went to another window, so
    // the current layout decides.
    active = active_ui_key(key.keysym.sym, sc);
  }
  spdlog::trace("logical {} -> {},  physical {} -> {}", SDL_GetKeyName(key.keysym.sym),
                logical_ui_key(key.keysym.sym) ? static_cast<int>(*logical_ui_key(key.keysym.sym)) : -1,
                SDL_GetScancodeName(sc), physical_ui_key(sc) ? static_cast<int>(*physical_ui_key(sc)) : -1);
  if (active) queue_.push_back(KeyChange{*active, pressed});
  // Tab is reported as consumed even when the UI does not want the keyboard. The logical key is
  // compared, and an unmapped key is an empty optional, which equals no key.
  return {wants || logical_ui_key(key.keysym.sym) == UiKey::Tab, true};
}

EventOutcome WindowBridge::handle_window_event(const SDL_WindowEvent& w) {
  switch (w.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // Focus goes through the queue, not straight to the context, so it keeps its place among the
      // keys and clicks around it.
      queue_.push_back(Focus{w.event == SDL_WINDOWEVENT_FOCUS_GAINED});
      return {false, true};
    case SDL_WINDOWEVENT_LEAVE:
      // While this is empty, button events are dropped, the next motion reports no delta, and
      // apply_frame_output leaves the cursor alone.
      pointer_pos_.reset();
      queue_.push_back(PointerGone{});
      return {false, true};
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      info_.native_pixels_per_point = window_scale(window_);
      return {false, true};
    case SDL_WINDOWEVENT_TAKE_FOCUS:
    case SDL_WINDOWEVENT_HIT_TEST:
      return {false, false};
    default:
      // Shown, hidden, exposed, moved, resized, minimised, restored, entered, close.
      return {false, true};
  }
}

// Events are applied from the front until one conflicts with what this frame already holds. That
// event and those behind it stay queued, so order is kept. If A is pressed and released between
// two frames, the press is applied now and the release in the next frame.
bool WindowBridge::take_frame_input() {
  ContextScope scope(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  auto now = std::chrono::steady_clock::now();
  float dt = std::chrono::duration<float>(now - last_frame_).count();
  // ImGui needs a positive time step, so two calls within one clock tick still give 1e-6. The
  // first frame has no earlier one to measure from and takes 1/60 s.
  io.DeltaTime = first_frame_ ? 1.0f / 60.0f : std::max(dt, 1e-6f);
  first_frame_ = false;
  last_frame_ = now;

  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  bool minimized = (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0;
  // A minimised window has no screen area.
  if (minimized || w <= 0 || h <= 0) {
    io.DisplaySize = ImVec2(0, 0);
  } else {
    io.DisplaySize = ImVec2(static_cast<float>(w) / zoom_, static_cast<float>(h) / zoom_);
  }
  float scale = window_scale(window_);
  io.DisplayFramebufferScale = ImVec2(scale, scale);
  info_.native_pixels_per_point = scale;

  // The theme carries over from frame to frame; the rest starts empty again.
  std::optional<Theme> theme = system_theme(x_display_of(window_));
  // Ownership moves to this frame. pending_ is then assigned afresh, because a moved-from value
  // may still hold leftovers.
  frame_input_ = std::move(pending_);
  frame_input_.system_theme = theme;
  pending_ = FrameInput{};
  pending_.system_theme = theme;

  std::bitset<static_cast<size_t>(UiKey::Count)> keys_changed;
  // One bit for each index button_index can return, 0 to 4.
  std::bitset<5> buttons_changed;
  bool text_added = false, edit_key_changed = false, button_changed = false, mods_changed = false;
  bool applied = false;
  while (!queue_.empty()) {
    bool stop =
        std::visit(overloaded{
                       [&](const KeyChange& k) {
                         auto i = static_cast<size_t>(k.key);
                         // The modifiers come from the context, not mods_. mods_ already reflects
                         // events further back in the queue, while this key must be judged by the
                         // state at its own place.
                         bool edit = is_edit_key(k.key, Modifiers{io.KeyAlt, io.KeyCtrl, io.KeyShift, io.KeySuper});
                         if (keys_changed[i] || (edit && text_added)) return true;
                         io.KeysDown[i] = k.down;
                         keys_changed.set(i);
                         edit_key_changed |= edit;
                         return false;
                       },
                       [&](const ModifierChange& m) {
                         // A second modifier change waits a frame, or keys applied between the two
                         // would be seen with the later modifiers.
                         if (mods_changed) return true;
                         io.KeyAlt = m.mods.alt;
                         io.KeyCtrl = m.mods.ctrl;
                         io.KeyShift = m.mods.shift;
                         io.KeySuper = m.mods.super;
                         mods_changed = true;
                         return false;
                       },
                       [&](const Text& t) {
                         // The mirror of the key rule: text typed after Enter waits, so it is not
                         // inserted ahead of the line break.
                         if (edit_key_changed) return true;
                         io.AddInputCharactersUTF8(t.text.c_str());
                         text_added = true;
                         return false;
                       },
                       [&](const PointerMoved& p) {
                         // A move after a press or release waits, so the click is judged where it
                         // happened.
                         if (button_changed) return true;
                         io.MousePos = ImVec2(p.pos.x, p.pos.y);
                         return false;
                       },
                       [&](const PointerGone&) {
                         if (button_changed) return true;
                         // ImGui reads this position as no mouse at all, so nothing stays hovered.
                         io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
                         return false;
                       },
                       [&](const Button& b) {
                         // The same button must not change twice in a frame, or a quick click
                         // would cancel itself out. Different buttons may change together.
                         if (buttons_changed[static_cast<size_t>(b.index)]) return true;
                         io.MouseDown[b.index] = b.down;
                         buttons_changed.set(static_cast<size_t>(b.index));
                         button_changed = true;
                         return false;
                       },
                       [&](const Wheel& wh) {
                         // Wheel steps add up within a frame, so two steps of 1 scroll by 2 and
                         // none has to wait.
                         io.MouseWheel += wh.y;
                         // The UI scrolls left for a positive horizontal wheel; SDL's positive is to the right.
                         io.MouseWheelH -= wh.x;
                         return false;
                       },
                       [&](const Focus& f) {
                         io.AddFocusEvent(f.focused);
                         return false;
                       },
                   },
                   queue_.front());
    // Stopping before pop_front leaves the conflicting event at the front for the next call.
    if (stop) break;
    queue_.pop_front();
    had_input_since_output_ = true;
    applied = true;
  }
  return applied;
}

// Images and links share one list, so they are carried out in the order the UI asked for them.
void WindowBridge::copy_image(ClipboardImage image) { output_commands_.push_back(std::move(image)); }

void WindowBridge::open_url(std::string url) { output_commands_.push_back(std::move(url)); }

// The bitmap lasts for one apply_frame_output, so the UI has to set it again in each frame that
// should show it. The last call in a frame wins.
void WindowBridge::set_cursor_bitmap(std::optional<CursorBitmap> bitmap) { cursor_bitmap_ = std::move(bitmap); }

void WindowBridge::send_viewport_command(ViewportCommand command) { commands_.push_back(std::move(command)); }

// SDL is called only when the icon changes. An empty current_cursor_icon_ means the shown cursor
// is unknown, and any icon is then applied.
void WindowBridge::set_cursor_icon(int icon) {
  if (current_cursor_icon_ == icon) return;
  current_cursor_icon_ = icon;
  if (icon == ImGuiMouseCursor_None) {
    SDL_ShowCursor(SDL_DISABLE);
    return;
  }
  SDL_ShowCursor(SDL_ENABLE);
  // An icon outside the table, or one SDL could not create, leaves the previous shape in place.
  if (icon >= 0 && icon < ImGuiMouseCursor_COUNT && system_cursors_[static_cast<size_t>(icon)]) {
    SDL_SetCursor(system_cursors_[static_cast<size_t>(icon)]);
  }
}

// Reads the finished frame's cursor and text-input wishes, so it has to run before the next frame
// begins. The scope also makes current() return this bridge to code called from here.
void WindowBridge::apply_frame_output() {
  ContextScope scope(ctx_);
  const ImGuiIO& io = ImGui::GetIO();

  for (const auto& command : output_commands_) {
    std::visit(overloaded{
                   [&](const ClipboardImage& image) {
                     clipboard_.set_image(x11::display_name(window_), image);
                   },
                   [&](const std::string& url) {
                     if (auto r = platform::open_with_default_handler(url); !r) {
                       spdlog::warn("Failed to open url: {}", r.error());
                     }
                   },
               },
               command);
  }
  output_commands_.clear();

  // The cursor: nothing is sent while the pointer is outside the window.
  auto release_custom = [this] {
    if (custom_cursor_) SDL_FreeCursor(custom_cursor_->cursor);
    custom_cursor_.reset();
  };
  std::optional<CursorBitmap> bitmap = std::move(cursor_bitmap_);
  // Moving from an optional leaves it engaged, so it is emptied by hand. Otherwise the next frame
  // would find a hollow bitmap here.
  cursor_bitmap_.reset();
  if (!pointer_pos_) {
    // Forgetting the icon makes it apply again when the pointer returns, since another window may
    // have changed the cursor meanwhile.
    current_cursor_icon_.reset();
    release_custom();
  } else if (!bitmap) {
    release_custom();
    set_cursor_icon(ImGui::GetMouseCursor());
  } else {
    // The pixel buffer's address identifies the bitmap, which spares a rebuild in each frame. A
    // new hotspot with the same buffer is therefore not picked up; a changed cursor needs a new
    // buffer.
    const void* identity = bitmap->rgba.get();
    bool ready = custom_cursor_ && custom_cursor_->identity == identity;
    if (!ready) {
      SDL_Cursor* built = nullptr;
      if (auto problem = cursor_bitmap_problem(*bitmap)) {
        spdlog::warn("cursor bitmap is invalid; using the cursor icon instead: {}", *problem);
      } else {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, bitmap->width, bitmap->height, 32, SDL_PIXELFORMAT_RGBA32);
        if (s) {
          // Rows are copied one at a time because the surface may pad them: a bitmap 3 pixels wide
          // has 12 bytes per row, while pitch may be larger.
          for (int row = 0; row < bitmap->height; ++row) {
            std::memcpy(static_cast<uint8_t*>(s->pixels) + static_cast<ptrdiff_t>(row) * s->pitch,
                        bitmap->rgba->data() + static_cast<size_t>(row) * bitmap->width * 4,
                        static_cast<size_t>(bitmap->width) * 4);
          }
          // SDL copies the pixels into the cursor, so the surface can be freed straight away.
          built = SDL_CreateColorCursor(s, bitmap->hotspot_x, bitmap->hotspot_y);
          SDL_FreeSurface(s);
        }
        if (!built) spdlog::warn("cursor bitmap is invalid; using the cursor icon instead: {}", SDL_GetError());
      }
      // The old cursor goes whether or not the new one could be built, so a bad bitmap falls back
      // to the icon and not to the previous bitmap.
      release_custom();
      if (built) {
        custom_cursor_ = CustomCursor{identity, built};
        ready = true;
      } else {
        set_cursor_icon(ImGui::GetMouseCursor());
      }
    }
    if (ready) {
      SDL_ShowCursor(SDL_ENABLE);
      SDL_SetCursor(custom_cursor_->cursor);
      // The icon is applied again as soon as the bitmap goes away.
      current_cursor_icon_.reset();
    }
  }

  apply_text_input_area();

  // Run one by one: a command may send another (through current()).
  std::vector<ViewportCommand> commands = std::move(commands_);
  // A command sent during the loop lands in this emptied list, where it cannot disturb the
  // iteration, and runs in the next call.
  commands_.clear();
  for (const auto& c : commands) run_viewport_command(window_, c, info_, actions_, zoom_);
  // Actions wait until all commands have run. Their results go to queue_ and pending_, so the UI
  // sees them in the next frame at the earliest.
  std::vector<RequestedAction> actions = std::move(actions_);
  actions_.clear();
  for (const auto& a : actions) carry_out(a);
  // Cleared last, because apply_text_input_area above still needs it.
  had_input_since_output_ = false;
  (void)io;
}

void WindowBridge::carry_out(const RequestedAction& action) {
  // Cut, copy and paste reach the UI as the shortcut a user would press.
  auto shortcut = [&](UiKey key) {
    Modifiers with_ctrl = mods_;
    with_ctrl.ctrl = true;
    // With an empty queue this takes two frames for Cut: Ctrl and X go down in the first, then X
    // goes up and the real modifiers return in the second. If the user already holds Ctrl, it
    // stays held afterwards.
    queue_.push_back(ModifierChange{with_ctrl});
    queue_.push_back(KeyChange{key, true});
    queue_.push_back(KeyChange{key, false});
    queue_.push_back(ModifierChange{mods_});
  };
  std::visit(overloaded{
                 [&](const action::Cut&) { shortcut(UiKey::X); },
                 [&](const action::Copy&) { shortcut(UiKey::C); },
                 [&](const action::Paste&) { shortcut(UiKey::V); },
                 [&](const action::Screenshot& s) {
                   auto pixels = x11::window_pixels(window_);
                   if (!pixels) {
                     spdlog::warn("could not take a screenshot of the window: {}", pixels.error());
                     return;
                   }
                   // The caller's user_data travels with the pixels, so the requester can
                   // recognise its answer in frame_input().
                   pending_.events.push_back(
                       input::Screenshot{s.user_data, pixels->width, pixels->height, std::move(pixels->rgba)});
                 },
             },
             action);
}

// Brings SDL's text input in line with the UI's wish. The shared count changes on transitions
// only, so a field that stays focused for many frames counts once.
void WindowBridge::apply_text_input_area() {
  const ImGuiIO& io = ImGui::GetIO();
  bool present = io.WantTextInput;
  if (present != ime_allowed_) {
    ime_allowed_ = present;
    spdlog::trace("text input {}", present ? "allowed" : "not allowed");
    if (present) {
      if (g_text_input_users++ == 0) SDL_StartTextInput();
    } else {
      // Without this reset, a composition cut short would leave composing_ set, and the next text
      // field would swallow its first keys.
      ime_held_keys_.clear();
      composing_ = false;
      if (--g_text_input_users == 0) SDL_StopTextInput();
    }
  }
  if (!present) {
    // Forgetting the area makes the next text field send its own, even at the same place.
    ime_rect_.reset();
    return;
  }
  if (!ime_pos_) return;
  float ppp = zoom_;  // SDL's text-input area is in window units
  // A caret at (10.5, 20) with font size 13 and zoom 1 gives x 10, y 20, width 1 and height 13.
  // The height is kept at 1 or more.
  SDL_Rect r{static_cast<int>(ime_pos_->x * ppp), static_cast<int>(ime_pos_->y * ppp), 1,
             std::max(1, static_cast<int>(ImGui::GetFontSize() * ppp))};
  bool same = ime_rect_ && ime_rect_->x == r.x && ime_rect_->y == r.y && ime_rect_->w == r.w && ime_rect_->h == r.h;
  // An unchanged area is sent again only if input reached the context since the last output, so
  // idle frames make no call.
  if (same && !had_input_since_output_) return;
  ime_rect_ = r;
  SDL_SetTextInputRect(&r);
}

// ImGui receives a bare pointer, so the text lives in a member and stays valid until the next
// call. A clipboard without text gives an empty string, not null.
const char* WindowBridge::clipboard_get(void* user) {
  auto* self = static_cast<WindowBridge*>(user);
  self->clipboard_text_.clear();
  std::optional<std::string> s = self->clipboard_.get_text();
  if (!s) return self->clipboard_text_.c_str();
  // A pasted line break is always "\n", whatever wrote the clipboard.
  for (size_t i = 0; i < s->size(); ++i) {
    // Only a "\r" directly before "\n" is dropped: "a\r\nb" becomes "a\nb", while a lone "\r" is
    // kept.
    if ((*s)[i] == '\r' && i + 1 < s->size() && (*s)[i + 1] == '\n') continue;
    self->clipboard_text_.push_back((*s)[i]);
  }
  return self->clipboard_text_.c_str();
}

void WindowBridge::clipboard_set(void* user, const char* text) {
  static_cast<WindowBridge*>(user)->clipboard_.set_text(text ? text : "");
}

// ImGui passes no user pointer here, so the bridge is found through the current context. The
// position is only stored; apply_text_input_area sends it on after the frame.
void WindowBridge::ime_position(int x, int y) {
  if (auto* self = current()) self->ime_pos_ = Vec2{static_cast<float>(x), static_cast<float>(y)};
}

}  // namespace vk::bridge
