// Which controller family the player uses now, and the icon of a pad button
// in that family: four fixed sets of 64 x 64 SVG pictures.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "input/input_sources.h"
#include "input/key_spec.h"

namespace vk::input {

enum class PreferredControllerKind { XInput, Ps4, Ps5, Generic };

// An XInput pad wins; else the active PlayStation pad's kind (PS5 when its
// kind is unknown); else Generic.
PreferredControllerKind preferred_controller_kind(InputSources& in = system_input());

struct ButtonIcon {
  std::string svg;
  // The set's prefix and the button: "xinput_lb", "ps5_l1", "din_mode".
  std::string name;
};

// None for keys, raw buttons, unknown bits or indexes, and buttons the
// family's set has no icon for (l2, r2 and mode on XInput pads).
std::optional<ButtonIcon> gamepad_icon(const KeySpec& spec, PreferredControllerKind kind);

// The SVG of an icon by its full name; none for a name no set holds.
std::optional<std::string> gamepad_icon_svg(std::string_view icon_name);

}  // namespace vk::input
