// The main window's theme: applying a theme name or the opacity to the
// theme context, then handing the result to ImGui.
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include "shell/kova_app.h"
#include "config/config_io.h"
#include "pages/settings_page.h"
#include "theme/apply_theme.h"
#include "ui/ui_fonts.h"
#include "vk/platform/shell_open.h"

namespace vk::shell {

void KovaApp::push_theme_to_imgui() {
  theme::UiStyle style = ui_theme.style();
  // An opaque window takes its fills at full alpha: the opacity never darkens the look.
  if (!see_through_window) style.look = theme::with_opaque_fills(std::move(style.look));
  theme::style_to_imgui(style, ImGui::GetStyle());
}

Result<void> KovaApp::apply_theme_named(std::string_view name) {
  auto applied = theme::apply_theme(ui_theme, themes_dir, fonts_dir, name);
  theme::set_window_opacity(ui_theme, config.settings.window_opacity);
  push_theme_to_imgui();
  return applied;
}

void KovaApp::apply_configured_theme() {
  if (!theme::apply_theme(ui_theme, themes_dir, fonts_dir, config.settings.theme)) {
    (void)theme::apply_theme(ui_theme, themes_dir, fonts_dir, "Dark");
    config.settings.theme = "Dark";
    (void)config::save_config(config, data_dir);
  }
  theme::set_window_opacity(ui_theme, config.settings.window_opacity);
  theme_names = theme::list_themes(themes_dir);
  push_theme_to_imgui();
}

void KovaApp::before_frame() {
  const theme::UiStyle& style = ui_theme.style();
  if (!fonts_built_.update(ui_theme.fonts, style)) return;
  ImGuiIO& io = ImGui::GetIO();
  theme::ThemeFonts fonts = theme::build_theme_fonts(*io.Fonts, ui_theme.fonts, style);
  io.FontDefault = fonts.body;
  mono_font = fonts.monospace;
  ui::set_ui_fonts({fonts.heading, fonts.monospace, fonts.small, fonts.button});
  // The first frame's renderer start makes the texture from the atlas itself.
  if (font_texture_made_) {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }
  font_texture_made_ = true;
}

pages::ThemeRowsState KovaApp::theme_rows_state() {
  // A folder that does not open is no matter for these buttons.
  auto open = [](const std::filesystem::path& folder) {
    return [folder] { (void)platform::open_with_default_handler(folder.string(), [](int) {}); };
  };
  return {&theme_names, [this](std::string_view name) { return apply_theme_named(name).has_value(); },
          [this] { return theme::list_themes(themes_dir); }, open(themes_dir), open(fonts_dir)};
}

}  // namespace vk::shell
