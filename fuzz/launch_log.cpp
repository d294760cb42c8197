// Random text as the game's Launch.log: the session (user and ids), the
// game (playlist and map) and the map-name cleaner. Nothing may crash, hang
// or grow without bound.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "launch_log/parser.h"
#include "require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)vk::launch_log::parse_launch_log_session(text);
  (void)vk::launch_log::launch_session_from_text(text);
  const vk::psynet::PlaylistTitles titles{{1, "Duel"}, {13, "Standard"}};
  auto game = vk::launch_log::parse_launch_log_game(text, size % 2 == 0, titles);
  require(game.verified == (size % 2 == 0));
  (void)vk::launch_log::clean_map_name(text);
  return 0;
}
