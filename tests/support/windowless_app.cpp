/*
 * Fills in a KovaApp field by field; the plugin manager comes last because it is built from the
 * plugins folder and the channel's sending end already stored in the object.
 */
#include "support/windowless_app.h"

#include "utils/version.h"

namespace vk::test {

std::unique_ptr<shell::KovaApp> windowless_app(const std::filesystem::path& data_dir) {
  auto app = std::make_unique<shell::KovaApp>();
  app->data_dir = data_dir;
  app->plugins_dir = data_dir / "plugins";
  app->themes_dir = data_dir / "themes";
  app->fonts_dir = data_dir / "fonts";
  auto [ui_tx, ui_rx] = events::make_channel<events::AppEvent>();
  app->ui_tx = std::move(ui_tx);
  app->ui_rx = std::move(ui_rx);
  app->plugins = plugins::plugin_manager_new(app->plugins_dir, app->ui_tx, kVersion);
  return app;
}

}  // namespace vk::test
