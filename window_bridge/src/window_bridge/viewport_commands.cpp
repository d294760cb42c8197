// Viewport commands on an SDL window: what SDL can do it does, the rest goes
// to the window system through x11_window; a command the desktop cannot
// carry out says so in a warning.
#include <SDL.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "vk/overloaded.h"
#include "vk/platform/desktop_windows.h"
#include "window_bridge/viewport.h"
#include "window_bridge/x11_window.h"

namespace vk::bridge {
namespace {

// SDL places and sizes in window units: points times the zoom (X11 windows
// have no scale of their own). Saturates at what an X window can have.
int units(float points, float zoom) {
  // Computed in double so a large product doesn't overflow float before the clamp. Halves round
  // away from zero: 10.5 points at zoom 1 give 11, and -10.5 give -11.
  double v = static_cast<double>(points) * zoom;
  // NaN has to be caught here: std::clamp would pass it through, and std::lround has no defined
  // result for it. Infinities need no such test, as the clamp brings them to the nearer bound.
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

// For widths and heights, where SDL takes no zero or negative value. 0.3 points at zoom 1 round to
// 0 and come out as 1.
int size_units(float points, float zoom) { return std::max(1, units(points, zoom)); }

const char* on_off(bool b) { return b ? "true" : "false"; }

std::string vec(Vec2 v) { return fmt::format("[{} {}]", v.x, v.y); }

// The switch has no default label, so a compiler can point out an enumerator added later. The
// question mark is reached only by a value outside the enumeration; the other name_of overloads
// work the same way.
const char* name_of(ResizeDirection d) {
  switch (d) {
    case ResizeDirection::north: return "North";
    case ResizeDirection::south: return "South";
    case ResizeDirection::east: return "East";
    case ResizeDirection::west: return "West";
    case ResizeDirection::north_east: return "NorthEast";
    case ResizeDirection::south_east: return "SouthEast";
    case ResizeDirection::north_west: return "NorthWest";
    case ResizeDirection::south_west: return "SouthWest";
  }
  return "?";
}

const char* name_of(WindowLevel l) {
  switch (l) {
    case WindowLevel::normal: return "Normal";
    case WindowLevel::always_on_bottom: return "AlwaysOnBottom";
    case WindowLevel::always_on_top: return "AlwaysOnTop";
  }
  return "?";
}

const char* name_of(ImePurpose p) {
  switch (p) {
    case ImePurpose::normal: return "Normal";
    case ImePurpose::password: return "Password";
    case ImePurpose::terminal: return "Terminal";
  }
  return "?";
}

const char* name_of(UserAttention a) {
  switch (a) {
    case UserAttention::critical: return "Critical";
    case UserAttention::informational: return "Informational";
    case UserAttention::reset: return "Reset";
  }
  return "?";
}

const char* name_of(CursorGrab g) {
  switch (g) {
    case CursorGrab::none: return "None";
    case CursorGrab::confined: return "Confined";
    case CursorGrab::locked: return "Locked";
  }
  return "?";
}

// Translates compass directions into the screen edges begin_window_resize expects: north is the
// top, east the right. A value outside the enumeration falls back to the bottom right corner.
platform::WindowEdge edge_of(ResizeDirection d) {
  switch (d) {
    case ResizeDirection::north: return platform::WindowEdge::top;
    case ResizeDirection::south: return platform::WindowEdge::bottom;
    case ResizeDirection::east: return platform::WindowEdge::right;
    case ResizeDirection::west: return platform::WindowEdge::left;
    case ResizeDirection::north_east: return platform::WindowEdge::top_right;
    case ResizeDirection::south_east: return platform::WindowEdge::bottom_right;
    case ResizeDirection::north_west: return platform::WindowEdge::top_left;
    case ResizeDirection::south_west: return platform::WindowEdge::bottom_left;
  }
  return platform::WindowEdge::bottom_right;
}

// One infinite or NaN component is enough to fail. The size limit commands take that as no limit
// at all, on both axes.
bool finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// The window's client area in points, as refresh_viewport_info reads it.
void refresh_rects(SDL_Window* window, ViewportInfo& info, float zoom) {
  // Reads into a scratch object and copies just the two rectangles, so the close requests and the
  // minimized and maximized states already in info are left as they are.
  ViewportInfo fresh;
  refresh_viewport_info(fresh, window, zoom);
  info.inner_rect = fresh.inner_rect;
  info.outer_rect = fresh.outer_rect;
}

}  // namespace

std::string debug_form(const ViewportCommand& command) {
  // The visit needs a handler for each alternative of ViewportCommand, so a command added to the
  // variant doesn't compile until it has a form here. The same holds for the visit in
  // run_viewport_command.
  return std::visit(
      overloaded{
          [](const cmd::Close&) -> std::string { return "Close"; },
          [](const cmd::CancelClose&) -> std::string { return "CancelClose"; },
          [](const cmd::Title& c) { return fmt::format("Title({:?})", c.text); },
          [](const cmd::Transparent& c) { return fmt::format("Transparent({})", on_off(c.on)); },
          [](const cmd::Visible& c) { return fmt::format("Visible({})", on_off(c.on)); },
          [](const cmd::StartDrag&) -> std::string { return "StartDrag"; },
          [](const cmd::OuterPosition& c) { return fmt::format("OuterPosition({})", vec(c.pos)); },
          [](const cmd::InnerSize& c) { return fmt::format("InnerSize({})", vec(c.size)); },
          [](const cmd::MinInnerSize& c) { return fmt::format("MinInnerSize({})", vec(c.size)); },
          [](const cmd::MaxInnerSize& c) { return fmt::format("MaxInnerSize({})", vec(c.size)); },
          [](const cmd::ResizeIncrements& c) {
            // The optional is tested before it is dereferenced. Both branches must have the same
            // type, hence the explicit std::string.
            return fmt::format("ResizeIncrements({})", c.size ? vec(*c.size) : std::string("None"));
          },
          [](const cmd::BeginResize& c) { return fmt::format("BeginResize({})", name_of(c.direction)); },
          [](const cmd::Resizable& c) { return fmt::format("Resizable({})", on_off(c.on)); },
          [](const cmd::EnableButtons& c) {
            // Doubled braces are how fmt prints a single literal brace.
            return fmt::format("EnableButtons {{ close: {}, minimized: {}, maximize: {} }}", on_off(c.close),
                               on_off(c.minimize), on_off(c.maximize));
          },
          [](const cmd::Minimized& c) { return fmt::format("Minimized({})", on_off(c.on)); },
          [](const cmd::Maximized& c) { return fmt::format("Maximized({})", on_off(c.on)); },
          [](const cmd::Fullscreen& c) { return fmt::format("Fullscreen({})", on_off(c.on)); },
          [](const cmd::SetMonitor& c) { return fmt::format("SetMonitor({})", c.index); },
          [](const cmd::Decorations& c) { return fmt::format("Decorations({})", on_off(c.on)); },
          [](const cmd::SetWindowLevel& c) { return fmt::format("WindowLevel({})", name_of(c.level)); },
          [](const cmd::Icon& c) {
            // Gives the dimensions alone, which keeps the pixel data out of the log.
            return c.icon ? fmt::format("Icon({}x{})", c.icon->width, c.icon->height) : std::string("Icon(None)");
          },
          [](const cmd::ImeRect& c) { return fmt::format("IMERect({} - {})", vec(c.rect.min), vec(c.rect.max)); },
          [](const cmd::ImeAllowed& c) { return fmt::format("IMEAllowed({})", on_off(c.on)); },
          [](const cmd::SetImePurpose& c) { return fmt::format("IMEPurpose({})", name_of(c.purpose)); },
          [](const cmd::Focus&) -> std::string { return "Focus"; },
          [](const cmd::RequestUserAttention& c) { return fmt::format("RequestUserAttention({})", name_of(c.kind)); },
          [](const cmd::SetTheme& c) {
            // An empty theme is handled first, so the dereference after it always finds a value.
            return fmt::format("SetTheme({})",
                               !c.theme ? "SystemDefault" : *c.theme == Theme::dark ? "Dark" : "Light");
          },
          [](const cmd::ContentProtected& c) { return fmt::format("ContentProtected({})", on_off(c.on)); },
          [](const cmd::CursorPosition& c) { return fmt::format("CursorPosition({})", vec(c.pos)); },
          [](const cmd::SetCursorGrab& c) { return fmt::format("CursorGrab({})", name_of(c.grab)); },
          [](const cmd::CursorVisible& c) { return fmt::format("CursorVisible({})", on_off(c.on)); },
          [](const cmd::MousePassthrough& c) { return fmt::format("MousePassthrough({})", on_off(c.on)); },
          [](const cmd::Screenshot& c) { return fmt::format("Screenshot({})", c.user_data); },
          [](const cmd::RequestCut&) -> std::string { return "RequestCut"; },
          [](const cmd::RequestCopy&) -> std::string { return "RequestCopy"; },
          [](const cmd::RequestPaste&) -> std::string { return "RequestPaste"; },
      },
      command);
}

// Carries out one command and returns nothing: a failure that is noticed ends as a warning in the
// log. Results the caller needs go into info, or onto the end of actions for screenshots and
// clipboard requests, which are only queued here and not performed.
void run_viewport_command(SDL_Window* window, const ViewportCommand& command, ViewportInfo& info,
                          std::vector<RequestedAction>& actions, float zoom) {
  spdlog::trace("viewport command {}", debug_form(command));
  // Taken once, before the command runs. The handlers that test flags therefore see the window as
  // it was beforehand, not as their own SDL calls leave it.
  const uint32_t flags = SDL_GetWindowFlags(window);
  // Pixels per point, needed only for the resize increments, which X takes in pixels. Positions
  // and sizes handed to SDL go through units with the zoom alone.
  const float ppp = zoom * window_scale(window);
  // The command in its debug form, then what went wrong.
  auto warn = [&](std::string_view error) { spdlog::warn("{}: {}", debug_form(command), error); };
  // Success is silent. Taking the whole expected lets a handler pass on the result of an x11 or
  // platform call directly.
  auto warn_on_failure = [&](const std::expected<void, std::string>& done) {
    if (!done) warn(done.error());
  };
  // Turns a missing native window into an error text, so the move and resize handlers report it
  // along the same path as a refused request.
  auto native = [&]() -> std::expected<platform::NativeWindow, std::string> {
    if (auto n = native_window_of(window)) return *n;
    return std::unexpected(std::string("the window is not an X11 window"));
  };
  // Close only raises a counter in info; the window itself stays open here, and CancelClose
  // changes nothing.
  std::visit(
      overloaded{
          [&](const cmd::Close&) { ++info.close_requests; },
          [&](const cmd::CancelClose&) {},
          [&](const cmd::Title& c) { SDL_SetWindowTitle(window, c.text.c_str()); },
          // The window's visual, which decides whether it can be see-through,
          // is fixed when X creates the window.
          [&](const cmd::Transparent&) { warn("not supported"); },
          [&](const cmd::Visible& c) {
            if (c.on) {
              SDL_ShowWindow(window);
            } else {
              SDL_HideWindow(window);
            }
          },
          [&](const cmd::StartDrag&) {
            // Without the input focus the request is dropped silently. The focus is judged from
            // the flags read at the start.
            if (!(flags & SDL_WINDOW_INPUT_FOCUS)) return;
            int rx = 0, ry = 0;
            // The pointer is read in desktop coordinates, not relative to the window, because the
            // window manager takes over the drag from that point.
            SDL_GetGlobalMouseState(&rx, &ry);
            auto n = native();
            // When there is no native window its error is wrapped again as an expected, so both
            // branches end in the same warning.
            warn_on_failure(n ? platform::begin_window_move(*n, rx, ry) : std::unexpected(n.error()));
          },
          [&](const cmd::OuterPosition& c) {
            // SDL places the client area; the frame lies around it.
            int top = 0, left = 0;
            // A non-zero result means the frame size isn't known; the borders then count as zero
            // and the client area lands on the requested point. Otherwise, with a left border of 4
            // and a top border of 30, position [100 50] at zoom 2 becomes 204, 130.
            if (SDL_GetWindowBordersSize(window, &top, &left, nullptr, nullptr) != 0) top = left = 0;
            SDL_SetWindowPosition(window, units(c.pos.x, zoom) + left, units(c.pos.y, zoom) + top);
          },
          [&](const cmd::InnerSize& c) {
            // Never 0 x 0: the smallest window is one point square.
            auto at_least_one = [](float v) { return std::isnan(v) || v < 1 ? 1.0f : v; };
            // Two lower bounds apply in turn. The first is in points: 0.2 becomes 1, which is 2
            // units at zoom 2. The second, in size_units, matters for a small zoom: 1 point at
            // zoom 0.4 rounds to 0 and is raised to 1 unit.
            SDL_SetWindowSize(window, size_units(at_least_one(c.size.x), zoom), size_units(at_least_one(c.size.y), zoom));
            // SDL answers with the size at once; the rectangles follow it now.
            refresh_rects(window, info, zoom);
          },
          [&](const cmd::MinInnerSize& c) {
            // A size that isn't finite, or exactly zero on both axes, asks for no minimum. Zero on
            // one axis alone is an ordinary request: [0 200] at zoom 1 sets a minimum of 1 by 200.
            if (!finite(c.size) || c.size == Vec2{0, 0}) {
              // SDL keeps a minimum of its own; one unit is none.
              SDL_SetWindowMinimumSize(window, 1, 1);
              // Must follow the SDL call, since SDL writes its minimum into the same size hints
              // and would put the limit back.
              warn_on_failure(x11::remove_size_limit(window, x11::SizeLimit::minimum));
              return;
            }
            // The SDL call returns nothing, so its error text is the only sign of failure, for
            // instance when the minimum exceeds the current maximum. Clearing it first keeps an
            // older, unrelated error from being reported here.
            SDL_ClearError();
            SDL_SetWindowMinimumSize(window, size_units(c.size.x, zoom), size_units(c.size.y, zoom));
            if (const char* e = SDL_GetError(); e && *e) warn(e);
          },
          [&](const cmd::MaxInnerSize& c) {
            // Only a size that isn't finite lifts the maximum. Zero has no special meaning here,
            // unlike in MinInnerSize: it goes through size_units and becomes 1.
            if (!finite(c.size)) {
              // SDL refuses a maximum of zero or less, so the largest int stands for no limit on
              // its side. The hint on the X window is then dropped separately, after SDL has
              // written it.
              SDL_SetWindowMaximumSize(window, INT_MAX, INT_MAX);
              warn_on_failure(x11::remove_size_limit(window, x11::SizeLimit::maximum));
              return;
            }
            // The error text is cleared and read back as for the minimum; here a maximum below the
            // current minimum is what SDL objects to.
            SDL_ClearError();
            SDL_SetWindowMaximumSize(window, size_units(c.size.x, zoom), size_units(c.size.y, zoom));
            if (const char* e = SDL_GetError(); e && *e) warn(e);
          },
          [&](const cmd::ResizeIncrements& c) {
            std::optional<std::pair<uint32_t, uint32_t>> steps;
            // Without a size, steps stays empty, and set_resize_increments then removes the hint
            // instead of writing one.
            if (c.size) steps = resize_increments_in_pixels(*c.size, ppp);
            warn_on_failure(x11::set_resize_increments(window, steps));
          },
          [&](const cmd::BeginResize& c) {
            // Desktop coordinates again, as in StartDrag, but the request goes out whether or not
            // the window has the focus.
            int rx = 0, ry = 0;
            SDL_GetGlobalMouseState(&rx, &ry);
            auto n = native();
            warn_on_failure(n ? platform::begin_window_resize(*n, rx, ry, edge_of(c.direction))
                              : std::unexpected(n.error()));
          },
          [&](const cmd::Resizable& c) { SDL_SetWindowResizable(window, c.on ? SDL_TRUE : SDL_FALSE); },
          [&](const cmd::EnableButtons& c) {
            // The three states are written together, so each command replaces the whole earlier
            // choice and must carry the buttons that should stay enabled.
            warn_on_failure(x11::set_enabled_buttons(window, c.close, c.minimize, c.maximize));
          },
          [&](const cmd::Minimized& c) {
            if (c.on) {
              SDL_MinimizeWindow(window);
            } else {
              // SDL has one call to undo both minimizing and maximizing, which is why Maximized
              // uses it too.
              SDL_RestoreWindow(window);
            }
            // Records what was asked for, without waiting for the window manager to act on it.
            // Maximized does the same with its own field.
            info.minimized = c.on;
          },
          [&](const cmd::Maximized& c) {
            if (c.on) {
              SDL_MaximizeWindow(window);
            } else {
              SDL_RestoreWindow(window);
            }
            info.maximized = c.on;
          },
          [&](const cmd::Fullscreen& c) {
            // The desktop variant covers the monitor at its current resolution instead of
            // switching the video mode. Zero returns the window to its normal state.
            if (SDL_SetWindowFullscreen(window, c.on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) warn(SDL_GetError());
          },
          [&](const cmd::SetMonitor& c) {
            // SDL reports failure as a negative count. Raised to zero, it makes the test below
            // refuse any index; cast to unsigned as it is, -1 would become 4294967295 and let
            // nearly all of them through.
            int count = std::max(0, SDL_GetNumVideoDisplays());
            if (c.index >= static_cast<uint32_t>(count)) {
              spdlog::warn("monitor {} does not exist; {} monitor(s) available", c.index, count);
              return;
            }
            // SDL fills the monitor the window stands on: it moves there first.
            if (flags & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(window, 0);
            // The index is below the display count by now, so it fits an int.
            int index = static_cast<int>(c.index);
            // The macro packs the display index into the coordinate, and SDL centres the window on
            // that display. The same value serves for x and y.
            SDL_SetWindowPosition(window, static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(index)),
                                  static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(index)));
            // Comes last, once the window stands on the chosen monitor, because SDL picks the
            // monitor from the window's position.
            if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) warn(SDL_GetError());
          },
          [&](const cmd::Decorations& c) {
            // Must be a named object declared before the border change: its constructor saves the
            // button restrictions, and its destructor writes them back when the handler ends. A
            // temporary would restore them before SDL had rewritten the hint.
            x11::ButtonsKept buttons(window);
            SDL_SetWindowBordered(window, c.on ? SDL_TRUE : SDL_FALSE);
          },
          [&](const cmd::SetWindowLevel& c) {
            // Both properties are set for each level, so the previous one is cleared. Going from
            // on top to on bottom passes false here and true below; normal passes false to both.
            SDL_SetWindowAlwaysOnTop(window, c.level == WindowLevel::always_on_top ? SDL_TRUE : SDL_FALSE);
            warn_on_failure(x11::set_keep_below(window, c.level == WindowLevel::always_on_bottom));
          },
          [&](const cmd::Icon& c) {
            // A null result takes the else branch, where icon is still in scope but not used.
            if (auto icon = window_icon_from(c.icon.get())) {
              SDL_SetWindowIcon(window, icon.get());
            } else {
              // SDL cannot take an icon away.
              warn_on_failure(x11::remove_icon(window));
            }
          },
          [&](const cmd::ImeRect& c) {
            // The rectangle arrives as two corners and SDL wants a corner and a size. Corners [10
            // 20] and [110 40] at zoom 1.5 give x 15, y 30, width 150 and height 30.
            SDL_Rect r{units(c.rect.min.x, zoom), units(c.rect.min.y, zoom), units(c.rect.max.x - c.rect.min.x, zoom),
                       units(c.rect.max.y - c.rect.min.y, zoom)};
            // SDL keeps the text input state for the whole program and not per window, so neither
            // this nor the calls of ImeAllowed name the window.
            SDL_SetTextInputRect(&r);
          },
          [&](const cmd::ImeAllowed& c) {
            if (c.on) {
              SDL_StartTextInput();
            } else {
              SDL_StopTextInput();
            }
          },
          // Input methods on X11 take no hint of what is typed.
          [&](const cmd::SetImePurpose&) {},
          [&](const cmd::Focus&) {
            // A window that had the focus when the command began is left alone.
            if (!(flags & SDL_WINDOW_INPUT_FOCUS)) SDL_RaiseWindow(window);
          },
          [&](const cmd::RequestUserAttention& c) {
            // X11 knows one kind of request: the window is urgent until it has the focus.
            SDL_FlashOperation op = c.kind == UserAttention::reset ? SDL_FLASH_CANCEL : SDL_FLASH_UNTIL_FOCUSED;
            if (SDL_FlashWindow(window, op) != 0) warn(SDL_GetError());
          },
          [&](const cmd::SetTheme& c) { warn_on_failure(x11::set_theme_variant(window, c.theme)); },
          // No X11 window can keep itself out of another program's screenshot.
          [&](const cmd::ContentProtected&) { warn("not supported"); },
          [&](const cmd::CursorPosition& c) {
            auto whole = [&](float points) {
              // Rounds as units does but saturates at the range of int, since a pointer position
              // isn't bound to the limits of a window's size. NaN is again sorted out before the
              // clamp.
              double v = std::round(static_cast<double>(points) * zoom);
              if (std::isnan(v)) return 0;
              return static_cast<int>(std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
            };
            // Both flags are consulted, and the handler returns before the pointer is touched, so
            // a hidden window never moves it.
            if (!(flags & SDL_WINDOW_SHOWN) || (flags & SDL_WINDOW_HIDDEN)) {
              warn("the window is not shown");
              return;
            }
            SDL_WarpMouseInWindow(window, whole(c.pos.x), whole(c.pos.y));
          },
          [&](const cmd::SetCursorGrab& c) {
            // Locked uses SDL's relative mode and confined the window's mouse grab. Each command
            // sets both, so changing from one to the other, or to none, releases the mode left
            // behind.
            int relative = SDL_SetRelativeMouseMode(c.grab == CursorGrab::locked ? SDL_TRUE : SDL_FALSE);
            SDL_SetWindowMouseGrab(window, c.grab == CursorGrab::confined ? SDL_TRUE : SDL_FALSE);
            // Checked after the grab is set, so a refused relative mode doesn't keep the grab from
            // being updated. SDL_SetWindowMouseGrab itself returns no result.
            if (relative != 0) warn(SDL_GetError());
          },
          [&](const cmd::CursorVisible& c) { SDL_ShowCursor(c.on ? SDL_ENABLE : SDL_DISABLE); },
          [&](const cmd::MousePassthrough& c) { warn_on_failure(x11::set_mouse_passthrough(window, c.on)); },
          [&](const cmd::Screenshot& c) { actions.push_back(action::Screenshot{c.user_data}); },
          [&](const cmd::RequestCut&) { actions.push_back(action::Cut{}); },
          [&](const cmd::RequestCopy&) { actions.push_back(action::Copy{}); },
          [&](const cmd::RequestPaste&) { actions.push_back(action::Paste{}); },
      },
      command);
}

}  // namespace vk::bridge
