// The desktop's light or dark preference, where the desktop publishes one:
// the desktop portal's colour scheme on the session bus, else whether the
// GTK theme the XSETTINGS manager names is a dark one. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "window_bridge/viewport.h"

namespace vk::bridge {

// The preference now; none when the desktop states none. `x_display` is
// the Xlib display the windows are on (null: XSETTINGS is not asked). Cheap
// enough for every frame: the portal tells of changes, and XSETTINGS is read
// again at most once a second.
std::optional<Theme> system_theme(void* x_display);

// The theme an XSETTINGS property (_XSETTINGS_SETTINGS) names through
// Net/ThemeName: dark when the name says so, else light; none when the
// property holds no theme name or cannot be read.
std::optional<Theme> theme_from_xsettings(std::string_view settings);

}  // namespace vk::bridge
