/*
 * Ties the tray to the shell: start_tray gathers title, icon, labels and control channel into one
 * options object, and the relabel functions later replace the texts of the running tray. Toggles
 * from the tray pass through forward_control_request, so they respect the shared visibility
 * record.
 */
#include "shell/tray_menu.h"

#include "i18n/lookup.h"
#include "shell/start_up.h"
#include "shell/visibility.h"
#include "utils/version.h"

namespace vk::shell {

desktop::TrayLabels tray_labels(bool hidden) {
  return {i18n::i18n_text(hidden ? "tray-show" : "tray-hide"), i18n::i18n_text("tray-close")};
}

desktop::TrayIcon tray_icon_for(const std::filesystem::path& data_dir) {
  if (auto icon = load_window_icon(data_dir)) {
    // Loading and conversion can each fail, and either failure falls through to the plain icon
    // below.
    if (auto tray = desktop::tray_icon_from_rgba(static_cast<int>(icon->width), static_cast<int>(icon->height),
                                                 icon->rgba)) {
      return std::move(*tray);
    }
  }
  return desktop::fallback_tray_icon();
}

desktop::TrayPtr start_tray(const std::filesystem::path& data_dir, bool hidden,
                            const events::Sender<events::AppEvent>& control_tx,
                            std::shared_ptr<MainWindowVisibility> visibility) {
  desktop::TrayOptions options;
  options.tooltip = std::string(kMainWindowTitle);
  options.icon = tray_icon_for(data_dir);
  options.labels = tray_labels(hidden);
  options.control_tx = control_tx;
  // The closure holds its own sender and a share of the record, so both live as long as the
  // callback does. visibility must not be null: it is dereferenced on each call.
  options.forward_toggle = [tx = control_tx, visibility = std::move(visibility)](events::AppEvent event) {
    return forward_control_request(tx, *visibility, std::move(event));
  };
  return desktop::create_tray_icon(std::move(options));
}

void relabel_tray_visibility_item(desktop::TrayHandle* tray, bool hidden) {
  if (tray) desktop::relabel_tray(*tray, tray_labels(hidden));
}

void relabel_tray_items(desktop::TrayHandle* tray, bool hidden) {
  if (tray) desktop::relabel_tray(*tray, tray_labels(hidden));
}

}  // namespace vk::shell
