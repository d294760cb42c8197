/*
 * Draws button pictures as SVG text and picks the family they are drawn for. gamepad_icon turns a
 * key spec into a position name, renames it where the XInput set uses other names, and hands it to
 * icon_in, which refuses names outside the chosen set before svg_of builds the picture.
 * gamepad_icon_svg takes the way back: it splits a full icon name into prefix and button and draws
 * the same picture again. The sets are constants and each call builds its text afresh, so nothing
 * is cached.
 */
#include "input/button_icons.h"

#include <array>
#include <span>

namespace vk::input {
namespace {

// The names are views into constant tables, and they alone decide which icons a set has; glyph
// knows more shapes than some sets offer.
struct IconSet {
  std::string_view prefix;
  std::span<const std::string_view> names;
  // Fills of south, east, north, west; every other glyph is white.
  std::array<std::string_view, 4> face_fills;
};

constexpr std::string_view kWhite = "#FFFFFF";

// Uses lb, rb, ls and rs where the PlayStation list has l1, r1, l3 and r3, which is why
// xinput_rename must run before the lookup.
constexpr std::string_view kXInputNames[] = {"south", "east",  "north",  "west",    "lb",        "rb",        "ls",
                                             "rs",    "start", "select", "dpad_up", "dpad_down", "dpad_left", "dpad_right"};
constexpr std::string_view kPlayStationNames[] = {"south", "east", "north",  "west",  "l1",      "r1",
                                                  "l2",    "r2",   "l3",     "r3",    "select",  "start",
                                                  "dpad_up", "dpad_down", "dpad_left", "dpad_right"};

const IconSet kXInputSet{"xinput_", kXInputNames, {"#7DB700", "#EF4E29", "#FEB504", "#009FEB"}};
const IconSet kPs4Set{"ps4_", kPlayStationNames, {"#7C66E8", "#FF6666", "#40E2A0", "#FF69F8"}};
const IconSet kPs5Set{"ps5_", kPlayStationNames, {kWhite, kWhite, kWhite, kWhite}};
const IconSet kGenericSet{"din_", DINPUT_BUTTON_NAMES, {kWhite, kWhite, kWhite, kWhite}};

// Returns a reference to the constant itself, never a copy: face_glyph tells the PlayStation sets
// apart by address.
const IconSet& set_of(PreferredControllerKind kind) {
  switch (kind) {
    case PreferredControllerKind::XInput: return kXInputSet;
    case PreferredControllerKind::Ps4: return kPs4Set;
    case PreferredControllerKind::Ps5: return kPs5Set;
    case PreferredControllerKind::Generic: break;
  }
  return kGenericSet;
}

// The position in this list indexes face_fills, kSymbols and kNotched, so all four must keep the
// same order.
constexpr std::string_view kFaces[] = {"south", "east", "north", "west"};

// A ring of radius 24 around the centre with a hole of radius 18.
constexpr std::string_view kRing = "M32 8a24 24 0 1 0 0.01 0ZM32 14a18 18 0 1 1 -0.01 0Z";

// The glyph of a face button: the PlayStation sets draw its symbol, the
// others a disc with a notch pointing to the button's place.
std::string face_glyph(const IconSet& set, size_t face) {
  if (&set == &kPs4Set || &set == &kPs5Set) {
    static constexpr std::string_view kSymbols[] = {
        // cross, circle, triangle, square
        "M14 20l6-6 12 12 12-12 6 6-12 12 12 12-6 6-12-12-12 12-6-6 12-12Z",
        "M32 10a22 22 0 1 0 0.01 0ZM32 17a15 15 0 1 1 -0.01 0Z",
        "M32 8l26 46H6ZM32 22l-14 25h28Z",
        "M10 10h44v44H10ZM17 17v30h30V17Z",
    };
    return std::string(kSymbols[face]);
  }
  // The second circle becomes a hole only through the even-odd fill rule that svg_of sets. Each
  // arc stops 0.01 short of its start, because an SVG arc that ends where it began draws nothing.
  static constexpr std::string_view kNotched[] = {
      "M32 8a24 24 0 1 0 0.01 0ZM32 44a6 6 0 1 1 -0.01 0Z",
      "M32 8a24 24 0 1 0 0.01 0ZM44 32a6 6 0 1 1 -0.01 0Z",
      "M32 8a24 24 0 1 0 0.01 0ZM32 20a6 6 0 1 1 -0.01 0Z",
      "M32 8a24 24 0 1 0 0.01 0ZM20 32a6 6 0 1 1 -0.01 0Z",
  };
  return std::string(kNotched[face]);
}

// The d-pad: the cross outline, and the pressed arm filled.
std::string dpad_paths(std::string_view direction, std::string_view fill) {
  // Stays empty for any other direction, which would leave the outline with no arm marked.
  std::string arm;
  if (direction == "dpad_up") arm = "M26 6h12v18l-6 6-6-6Z";
  if (direction == "dpad_down") arm = "M26 58h12V40l-6-6-6 6Z";
  if (direction == "dpad_left") arm = "M6 26v12h18l6-6-6-6Z";
  if (direction == "dpad_right") arm = "M58 26v12H40l-6-6 6-6Z";
  const std::string f(fill);
  // The outer cross starts at 24,4 and the inner one at 26,6, so the even-odd rule leaves an
  // outline 2 units wide.
  return "<path fill-rule=\"evenodd\" fill=\"" + f +
         "\" d=\"M24 4h16v20h20v16H40v20H24V40H4V24h20ZM26 6v20H6v12h20v20h12V38h20V26H38V6Z\"/>"
         "<path fill=\"" + f + "\" d=\"" + arm + "\"/>";
}

// Returns the path data and sets fill as a second result: white unless the name is a face button.
// An unknown name gives an empty path.
std::string glyph(const IconSet& set, std::string_view name, std::string& fill) {
  fill = std::string(kWhite);
  for (size_t i = 0; i < 4; ++i) {
    if (name == kFaces[i]) {
      fill = std::string(set.face_fills[i]);
      return face_glyph(set, i);
    }
  }
  if (name == "lb" || name == "l1") return "M8 40c0-12 8-20 20-20h28v20Z";
  if (name == "rb" || name == "r1") return "M56 40c0-12-8-20-20-20H8v20Z";
  if (name == "l2") return "M14 54V22c0-10 6-16 16-16h20v48Z";
  if (name == "r2") return "M50 54V22c0-10-6-16-16-16H14v48Z";
  if (name == "ls" || name == "l3") return std::string(kRing) + "M26 26h4v12h8v4H26Z";
  if (name == "rs" || name == "r3") return std::string(kRing) + "M26 26h8a6 6 0 0 1 1 12l5 6h-5l-5-6h-0v6h-4Z";
  if (name == "start") return "M12 20h40v6H12ZM12 29h40v6H12ZM12 38h40v6H12Z";
  if (name == "select") return "M10 14h30v22H10ZM24 28h30v22H24ZM28 32v14h22V32Z";
  if (name == "mode") return "M32 6a26 26 0 1 0 0.01 0ZM32 18l12 14-12 14-12-14Z";
  return {};
}

std::string svg_of(const IconSet& set, std::string_view name) {
  std::string body;
  // The d-pad needs two path elements, an outline and an arm, so it cannot go through glyph, which
  // returns a single path.
  if (name.starts_with("dpad_")) {
    body = dpad_paths(name, kWhite);
  } else {
    std::string fill;
    const std::string d = glyph(set, name, fill);
    body = "<path fill-rule=\"evenodd\" fill=\"" + fill + "\" d=\"" + d + "\"/>";
  }
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">" + body +
         "</svg>";
}

std::optional<ButtonIcon> icon_in(const IconSet& set, std::string_view name) {
  for (std::string_view n : set.names) {
    if (n == name) return ButtonIcon{svg_of(set, name), std::string(set.prefix) + std::string(name)};
  }
  return std::nullopt;
}

// Only these four names differ. l2, r2 and mode pass through unchanged, and icon_in then finds
// them missing from the XInput list.
std::string_view xinput_rename(std::string_view name) {
  if (name == "l1") return "lb";
  if (name == "r1") return "rb";
  if (name == "l3") return "ls";
  if (name == "r3") return "rs";
  return name;
}

}  // namespace

PreferredControllerKind preferred_controller_kind(InputSources& in) {
  // One answering slot is enough, whichever it is; the active pad's family is asked only when all
  // four are empty.
  for (uint32_t slot = 0; slot < 4; ++slot) {
    if (in.xinput_state(slot)) return PreferredControllerKind::XInput;
  }
  if (in.active_controller_family() != static_cast<uint8_t>(ControllerFamily::PlayStation)) {
    return PreferredControllerKind::Generic;
  }
  return in.active_playstation_generation() == 0 ? PreferredControllerKind::Ps4 : PreferredControllerKind::Ps5;
}

std::optional<ButtonIcon> gamepad_icon(const KeySpec& spec, PreferredControllerKind kind) {
  if (!spec.is_controller) return std::nullopt;
  std::string_view name;
  if (spec.device == "dinput") {
    // For this device the code is an index into the table, while for xinput below it is a button
    // bit.
    if (spec.code >= DINPUT_BUTTON_NAMES.size()) return std::nullopt;
    name = DINPUT_BUTTON_NAMES[spec.code];
  } else if (spec.device == "xinput") {
    // Must come before the narrowing cast: 0x11000 would otherwise be cut to 0x1000 and pass for
    // another button.
    if (spec.code > 0xFFFF) return std::nullopt;
    auto position = xinput_button_name(static_cast<uint16_t>(spec.code));
    if (!position) return std::nullopt;
    name = *position;
  } else {
    return std::nullopt;
  }
  if (kind == PreferredControllerKind::XInput) name = xinput_rename(name);
  return icon_in(set_of(kind), name);
}

std::optional<std::string> gamepad_icon_svg(std::string_view icon_name) {
  for (const IconSet* set : {&kXInputSet, &kPs4Set, &kPs5Set, &kGenericSet}) {
    if (!icon_name.starts_with(set->prefix)) continue;
    // No renaming happens here: "xinput_lb" is found, "xinput_l1" is not.
    if (auto icon = icon_in(*set, icon_name.substr(set->prefix.size()))) return std::move(icon->svg);
  }
  return std::nullopt;
}

}  // namespace vk::input
