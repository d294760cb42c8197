/*
 * Turns typed arguments into the name and JSON data of a game command. The builders with something
 * to check do so first and return a failure text before any command is made; the two that take a
 * bool return their command directly. They share no state and send nothing, so the result is the
 * caller's to pass on.
 */
#include "stats/commands.h"

#include <array>
#include <cmath>

#include "formats/json_node.h"

namespace vk::stats {

namespace {

using json::Json;

constexpr std::array<std::string_view, 6> kPerspectives = {"Fly",      "SoftAttach", "HardAttach",
                                                           "PlayerView", "AutoCam",  "Camera_Director"};

WsCommand command(std::string name, Json data) { return WsCommand{std::move(name), json::make_value(std::move(data))}; }

// Numbers that are not finite have no JSON form: the game gets null.
Json finite_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// "Ball" is matched exactly; otherwise the text must be one or more ASCII digits. So "12" passes,
// while "", "ball" and "-1" do not. The digits are never converted, so their count has no limit
// here.
bool valid_focus(std::string_view focus) {
  if (focus == "Ball") return true;
  return !focus.empty() && focus.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

Result<WsCommand> change_pov_command(const std::optional<std::string>& focus,
                                     const std::optional<std::string>& perspective) {
  if (!focus && !perspective) return fail("change_pov needs focus, perspective, or both");
  Json data = Json::object();
  if (focus) {
    if (!valid_focus(*focus)) return fail(R"(change_pov focus is "Ball" or a shortcut like "1")");
    data["Focus"] = *focus;
  }
  if (perspective) {
    bool known = false;
    for (auto name : kPerspectives) known |= *perspective == name;
    // The message lists the names from the table that was just searched, so a name added to the
    // table is accepted and shown together.
    if (!known) {
      std::string list;
      for (auto name : kPerspectives) {
        if (!list.empty()) list += ", ";
        list += name;
      }
      return fail("change_pov perspective must be one of " + list);
    }
    data["Perspective"] = *perspective;
  }
  return command("ChangePOV", std::move(data));
}

Result<WsCommand> load_replay_command(const std::optional<std::string>& file_name,
                                      const std::optional<std::string>& path) {
  // An empty file name falls through instead of failing: file_name "" with path "a" still sends
  // Path "a".
  if (file_name && !file_name->empty()) return command("LoadReplay", Json{{"FileName", *file_name}});
  if (path && !path->empty()) return command("LoadReplay", Json{{"Path", *path}});
  return fail("load_replay needs file_name or path");
}

Result<WsCommand> seek_replay_command(std::optional<std::int64_t> frame, std::optional<double> time_seconds) {
  // Presence decides, not the value, so frame 0 still wins over a given time.
  if (frame) return command("SeekReplay", Json{{"Frame", *frame}});
  if (time_seconds) return command("SeekReplay", Json{{"TimeSeconds", finite_or_null(*time_seconds)}});
  return fail("seek_replay needs frame or time_seconds");
}

Result<WsCommand> set_game_speed_command(double speed) {
  // NaN fails the comparison too.
  if (!(speed >= 0.0)) return fail("set_game_speed wants 0 or more");
  // Only positive infinity can become null here: NaN and negative infinity failed the check above.
  return command("SetGameSpeed", Json{{"Speed", finite_or_null(speed)}});
}

WsCommand set_hud_visibility_command(bool visible) { return command("SetHUDVisibility", Json{{"bVisible", visible}}); }

WsCommand set_match_paused_command(bool paused) { return command("SetMatchPaused", Json{{"bPaused", paused}}); }

}  // namespace vk::stats
