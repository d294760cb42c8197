// The tray icon and its two-item menu: a StatusNotifierItem with a D-Bus
// menu on the session bus, registered with the StatusNotifierWatcher (at
// once, or when a watcher appears later). The thread "tray-forwarder" owns
// the bus connection and turns a left click on the icon and the menu's
// items into control requests; relabels from the UI thread are handed to it.
// Without a session bus there is no tray and no thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events/app_event.h"
#include "events/channel.h"

namespace vk::desktop {

// An icon as the tray wants it: ARGB32 pixels in network byte order.
struct TrayIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;
};

// From 8-bit RGBA pixels, row by row; none when the sizes do not match the
// pixels or exceed 1024 on a side.
std::optional<TrayIcon> tray_icon_from_rgba(int width, int height, const std::vector<std::uint8_t>& rgba);
// 32 x 32 of opaque (30, 30, 30).
TrayIcon fallback_tray_icon();

// The menu's two texts.
struct TrayLabels {
  std::string toggle;  // "Show" while hidden, "Hide" while shown
  std::string close;
};

struct TrayOptions {
  std::string tooltip;
  TrayIcon icon;
  TrayLabels labels;
  // Sends a toggle through the visibility claim; false: the UI side is gone.
  std::function<bool(events::AppEvent)> forward_toggle;
  // The control channel, for the quit request that never waits for a claim.
  events::Sender<events::AppEvent> control_tx;
  // The session bus address; none reads DBUS_SESSION_BUS_ADDRESS (unset: no tray).
  std::optional<std::string> bus_address = std::nullopt;
};

class TrayHandle;
// Dropping the handle removes the icon and ends the thread.
struct TrayHandleDeleter {
  void operator()(TrayHandle* handle) const;
};
using TrayPtr = std::unique_ptr<TrayHandle, TrayHandleDeleter>;

// Connects, exports the item and its menu, asks the watcher to show it and
// starts "tray-forwarder"; null when any of that fails.
TrayPtr create_tray_icon(TrayOptions options);

// New menu texts; the tray thread tells the panel the layout changed.
void relabel_tray(TrayHandle& tray, TrayLabels labels);

// The bus name the item is registered under.
std::string tray_bus_name(const TrayHandle& tray);

}  // namespace vk::desktop
