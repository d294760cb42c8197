// The bridge between one SDL window and its Dear ImGui context: window events
// become UI input, handed over once per frame, and the UI's output (cursor,
// clipboard, links, text-input area, viewport commands) reaches the window.
#pragma once

#include <SDL_events.h>
#include <SDL_mouse.h>
#include <SDL_video.h>

#include <bitset>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "window_bridge/clipboard.h"
#include "window_bridge/frame_input.h"
#include "window_bridge/keys.h"
#include "window_bridge/viewport.h"

struct ImGuiContext;

namespace vk::bridge {

// What handling one window event means: the UI wants it, and a new frame is due.
struct EventOutcome {
  bool consumed = false;
  bool repaint = false;
};

// A cursor image with its hotspot; two bitmaps are the same bitmap when they
// share their pixel buffer.
struct CursorBitmap {
  std::shared_ptr<const std::vector<uint8_t>> rgba;  // RGBA8, row-major
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t hotspot_x = 0;
  uint16_t hotspot_y = 0;
};

// Why the bitmap cannot be a cursor; none when it can.
std::optional<std::string> cursor_bitmap_problem(const CursorBitmap& bitmap);

struct Modifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool super = false;
  bool operator==(const Modifiers&) const = default;
};

class WindowBridge {
 public:
  // Drives ctx's input from window's events; the context's IO is set up for
  // this bridge (key table, clipboard, cursors, text-input area).
  WindowBridge(SDL_Window* window, ImGuiContext* ctx);
  ~WindowBridge();
  WindowBridge(const WindowBridge&) = delete;
  WindowBridge& operator=(const WindowBridge&) = delete;

  // One SDL event for this window.
  EventOutcome handle_event(const SDL_Event& event);

  // Before ImGui::NewFrame: hands the collected input to the context. A key or
  // button that changed twice since the last frame keeps its second change for
  // the next frame, so a quick press and release is never lost. True when any
  // input reached the context.
  bool take_frame_input();
  // Input kept back for a following frame.
  bool has_pending_input() const { return !queue_.empty(); }

  // What this frame's input holds beyond what the context took: valid from
  // take_frame_input until the next one.
  const FrameInput& frame_input() const { return frame_input_; }

  // After ImGui::Render: queued clipboard images and links, cursor,
  // text-input area, viewport commands and what they ask for after the frame.
  void apply_frame_output();

  // Output requests made while the UI runs (for the context's own bridge, see current()).
  void copy_image(ClipboardImage image);
  void open_url(std::string url);
  void set_cursor_bitmap(std::optional<CursorBitmap> bitmap);
  void send_viewport_command(ViewportCommand command);

  // The bridge of the current ImGui context; null outside a bridged context.
  static WindowBridge* current();

  SDL_Window* window() const { return window_; }
  ImGuiContext* context() const { return ctx_; }
  ViewportInfo& viewport_info() { return info_; }
  float zoom() const { return zoom_; }
  float pixels_per_point() const;
  std::optional<Vec2> pointer_pos() const { return pointer_pos_; }

 private:
  struct KeyChange {
    UiKey key;
    bool down;
  };
  struct ModifierChange {
    Modifiers mods;
  };
  struct Text {
    std::string text;
  };
  struct PointerMoved {
    Vec2 pos;
  };
  struct PointerGone {};
  struct Button {
    int index;
    bool down;
  };
  struct Wheel {
    float x;
    float y;
  };
  struct Focus {
    bool focused;
  };
  using InputEvent = std::variant<KeyChange, ModifierChange, Text, PointerMoved, PointerGone, Button, Wheel, Focus>;

  EventOutcome handle_key(const SDL_KeyboardEvent& key);
  EventOutcome handle_window_event(const SDL_WindowEvent& w);
  EventOutcome handle_finger(const SDL_TouchFingerEvent& finger, uint32_t type);
  EventOutcome handle_preedit(std::string_view text, int start, int length);
  void move_pointer(Vec2 pos);
  void carry_out(const RequestedAction& action);
  void set_cursor_icon(int imgui_cursor);
  void apply_text_input_area();
  static const char* clipboard_get(void* user);
  static void clipboard_set(void* user, const char* text);
  static void ime_position(int x, int y);

  SDL_Window* window_;
  ImGuiContext* ctx_;
  float zoom_ = 1.0f;
  std::chrono::steady_clock::time_point last_frame_;
  bool first_frame_ = true;
  std::deque<InputEvent> queue_;
  bool had_input_since_output_ = false;
  Modifiers mods_;
  std::optional<UiKey> held_[SDL_NUM_SCANCODES];
  std::optional<Vec2> pointer_pos_;
  std::optional<int64_t> pointer_touch_id_;  // the finger that drives the pointer
  // Keys the input method took while it composed: their releases are its too.
  std::set<SDL_Scancode> ime_held_keys_;
  bool composing_ = false;
  FrameInput pending_;      // collected for the next frame
  FrameInput frame_input_;  // handed over for this frame

  // Output side.
  std::optional<int> current_cursor_icon_;
  struct CustomCursor {
    const void* identity;
    SDL_Cursor* cursor;
  };
  std::optional<CustomCursor> custom_cursor_;
  std::optional<CursorBitmap> cursor_bitmap_;
  std::vector<SDL_Cursor*> system_cursors_;
  using OutputCommand = std::variant<ClipboardImage, std::string>;  // an image to copy, a link to open
  std::vector<OutputCommand> output_commands_;
  BridgeClipboard clipboard_;
  std::vector<ViewportCommand> commands_;
  std::vector<RequestedAction> actions_;
  ViewportInfo info_;
  std::string clipboard_text_;
  bool ime_allowed_ = false;
  std::optional<SDL_Rect> ime_rect_;
  std::optional<Vec2> ime_pos_;
  float ime_line_height_ = 0;
};

}  // namespace vk::bridge
