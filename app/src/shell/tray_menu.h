// The shell's side of the tray: the menu texts in the UI language, the icon
// from the window icon's sources, starting the tray with the control
// channel, and relabelling when the window or the language changes.
#pragma once

#include <filesystem>
#include <memory>

#include "desktop/tray.h"
#include "events/app_event.h"
#include "events/channel.h"

namespace vk::shell {

class MainWindowVisibility;

// "tray-show" while hidden, "tray-hide" while shown, and "tray-close".
desktop::TrayLabels tray_labels(bool hidden);

// vostel.ico of the data directory (any image format), else the built-in
// icon, else a plain dark square.
desktop::TrayIcon tray_icon_for(const std::filesystem::path& data_dir);

// The tray with its thread; null without a session bus or when it fails.
desktop::TrayPtr start_tray(const std::filesystem::path& data_dir, bool hidden,
                            const events::Sender<events::AppEvent>& control_tx,
                            std::shared_ptr<MainWindowVisibility> visibility);

// The show/hide item after the window was shown or hidden.
void relabel_tray_visibility_item(desktop::TrayHandle* tray, bool hidden);
// Both items again, after the UI language changed.
void relabel_tray_items(desktop::TrayHandle* tray, bool hidden);

}  // namespace vk::shell
