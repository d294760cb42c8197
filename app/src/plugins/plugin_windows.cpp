#include "plugins/plugin_windows.h"

#include <imgui.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "events/process_values.h"
#include "i18n/lookup.h"
#include "plugins/dispatch.h"
#include "ui/text_pieces.h"
#include "window_bridge/event_window.h"

namespace vk::plugins {
namespace {

// X11 windows are at most 32767 pixels on a side; this keeps well inside.
constexpr float kLargestExtent = 16384;
constexpr float kTitleBarHeight = 22;

// The title bar: drags move the window, the title sits in its middle, the
// close button (when there is one) at its right end.
void title_bar(PluginManager& manager, const std::string& slug, const lua_api::PluginWindowState& copy,
               ui::NativeUiWindow* window) {
  float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  float bar = copy.close_button ? std::max(width - kTitleBarHeight, 1.0f) : width;
  ImVec2 origin = ImGui::GetCursorScreenPos();
  // A press on the bar hands a native window to the window manager to move;
  // inside the main window the UI moves the panel itself.
  ImGui::Dummy(ImVec2(bar, kTitleBarHeight));
  if (window) window->set_drag_area(bridge::Rect{{origin.x, origin.y}, {origin.x + bar, origin.y + kTitleBarHeight}});

  ImFont* font = ImGui::GetFont();
  constexpr float kTitleSize = 13;
  ImVec2 size = font->CalcTextSizeA(kTitleSize, FLT_MAX, 0, copy.title.c_str());
  ImVec2 at(origin.x + (bar - size.x) / 2, origin.y + (kTitleBarHeight - size.y) / 2);
  ImGui::GetWindowDrawList()->AddText(font, kTitleSize, at, ImGui::GetColorU32(ImGuiCol_Text), copy.title.c_str());

  if (copy.close_button) {
    ImGui::SameLine(0, 0);
    bool clicked = ImGui::Button("\xc3\x97", ImVec2(kTitleBarHeight, kTitleBarHeight));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", i18n::i18n_text("tray-close").c_str());
    if (clicked) {
      LoadedPlugin* record = find_plugin(manager, slug);
      if (record != nullptr && record->lua) record->lua->context->window.open = false;
    }
  }
}

}  // namespace

float plugin_window_extent(const lua_api::WindowSizeSpec& spec, float monitor_pixels, float pixels_per_point) {
  float extent = spec.value;
  if (spec.kind == lua_api::WindowSizeSpec::Kind::Percent) {
    extent = std::max(spec.value / 100.0f * monitor_pixels / pixels_per_point, 1.0f);
  }
  if (!std::isfinite(extent)) return 1;
  return std::clamp(extent, 1.0f, kLargestExtent);
}

ui::NativeUiWindowSpec plugin_window_spec(const lua_api::PluginWindowState& state, const PluginWindowFrame& frame) {
  float ppp = std::max(frame.pixels_per_point, 0.1f);
  ui::NativeUiWindowSpec spec;
  spec.title = state.title;
  spec.inner_size = {plugin_window_extent(state.width, frame.monitor_pixels.x, ppp),
                     plugin_window_extent(state.height, frame.monitor_pixels.y, ppp)};
  if (state.initial_position) spec.position = bridge::Vec2{state.initial_position->first, state.initial_position->second};
  spec.transparent = !frame.safe_rendering;
  spec.visible = state.open && (state.always_on_top || frame.focused);
  // Above other windows whenever it shows (over the game, too), except
  // while the main window asks the user something.
  spec.always_on_top = !frame.main_window_prompt;
  spec.decorations = false;
  spec.taskbar = false;
  spec.resizable = false;
  return spec;
}

uint8_t plugin_window_alpha(float opacity) {
  if (!std::isfinite(opacity)) return 255;
  return static_cast<uint8_t>(std::clamp(std::trunc(opacity * 255.0f), 0.0f, 255.0f));
}

ui::NativeUiWindow* PluginWindows::window_of(std::string_view slug) {
  auto found = windows_.find(slug);
  return found == windows_.end() ? nullptr : found->second.get();
}

void PluginWindows::hide_all() {
  for (auto& [slug, window] : windows_) window->hide();
}

bool PluginWindows::handle_event(const SDL_Event& event) {
  auto id = bridge::event_window_id(event);
  if (!id || *id == 0) return false;
  for (auto& [slug, window] : windows_) {
    if (window->window_id() == *id) return window->handle_event(event);
  }
  return false;
}

bool PluginWindows::run(PluginManager& manager, const PluginWindowFrame& frame) {
  bool any_shown = false;
  std::set<std::string, std::less<>> running;
  for (size_t i = 0; i < manager.records.size(); ++i) {
    LoadedPlugin& record = manager.records[i];
    if (!record.enabled || !record.lua) continue;
    std::string slug = record.slug;
    running.insert(slug);
    // The window draws from a copy; the live state may change while on_window runs.
    lua_api::PluginWindowState copy = record.lua->context->window;
    ui::NativeUiWindowSpec spec = plugin_window_spec(copy, frame);
    ui::NativeUiWindow* window = window_of(slug);
    // A native window (and its GL context) is made the first time the
    // plugin's window shows: most plugins never open one.
    if (window == nullptr && spec.visible && !failed_.contains(slug)) {
      auto created = ui::NativeUiWindow::create(spec, main_);
      if (created) {
        window = created->get();
        windows_.emplace(slug, std::move(*created));
      } else {
        spdlog::warn("the window of plugin {} could not be made, it shows inside the main window: {}", slug,
                     created.error().message);
        failed_.emplace(slug, created.error().message);
      }
    } else if (window != nullptr) {
      window->apply(spec);
    }
    if (!spec.visible) continue;
    any_shown = true;
    if (window == nullptr) {
      draw_body(manager, slug, copy, spec, nullptr);
      continue;
    }
    std::array<float, 4> clear = window->see_through() ? std::array<float, 4>{0, 0, 0, 0}
                                                       : std::array<float, 4>{0, 0, 0, 1};
    window->run_frame([&] { draw_body(manager, slug, copy, spec, window); }, clear);
  }
  // A plugin without a Lua state has no window.
  std::erase_if(windows_, [&](const auto& entry) { return !running.contains(entry.first); });
  std::erase_if(failed_, [&](const auto& entry) { return !running.contains(entry.first); });
  // Out of the top layer, the windows go below the main window once it is raised.
  if (frame.main_window_prompt && !gave_way_ && !windows_.empty()) {
    if (SDL_Window* main_window = events::main_window_handle()) SDL_RaiseWindow(main_window);
  }
  gave_way_ = frame.main_window_prompt;
  return any_shown;
}

void PluginWindows::draw_body(PluginManager& manager, const std::string& slug, const lua_api::PluginWindowState& copy,
                              const ui::NativeUiWindowSpec& spec, ui::NativeUiWindow* window) {
  ImVec4 fill = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  fill.w = plugin_window_alpha(copy.opacity) / 255.0f;
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings;
  std::string name = "kova_plugin_window";
  if (window) {
    // The whole native window is the panel.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    flags |= ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBringToFrontOnFocus;
  } else {
    // A panel inside the main window, where the user may move it.
    name += "##" + slug;
    ImGui::SetNextWindowSize(ImVec2(spec.inner_size.x, spec.inner_size.y));
    if (spec.position) ImGui::SetNextWindowPos(ImVec2(spec.position->x, spec.position->y), ImGuiCond_Appearing);
  }
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
  ImGui::Begin(name.c_str(), nullptr, flags);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);

  title_bar(manager, slug, copy, window);
  ImGui::Separator();
  ui::UiRegion region;
  if (auto error = call_on_window(manager, slug, region)) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 128 / 255.0f, 128 / 255.0f, 1.0f));
    ImGui::PushTextWrapPos(0.0f);
    ui::text_unformatted(i18n::i18n_text_with_args("plugin-windows-window-error-error", {{"error", *error}}));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
  }
  ImGui::End();

  // Where the native window stands now, when the user has moved it. A panel
  // inside the main window has no place on the screen to keep.
  if (!window) return;
  const auto& outer = window->bridge().viewport_info().outer_rect;
  if (!outer) return;
  bridge::Vec2 corner = outer->min;
  if (copy.position && std::abs(corner.x - copy.position->first) <= 1 &&
      std::abs(corner.y - copy.position->second) <= 1) {
    return;
  }
  LoadedPlugin* record = find_plugin(manager, slug);
  if (record == nullptr || !record->lua) return;
  lua_api::PluginWindowState& live = record->lua->context->window;
  live.position = std::pair{corner.x, corner.y};
  live.position_unsaved = true;
}

}  // namespace vk::plugins
