// The game's action bindings, chat keys and UI scale as the "rl-action-bindings"
// worker last read them (every 2 s, or at once on request), and the queries
// over them. Queries never touch the disk; the first one starts the worker.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "input/input_sources.h"

namespace vk::save_file {

// The pad monitor, then the bindings worker; called once at start-up.
void start_input_background_workers();

// The keys bound to the action (any spelling the game uses), in order.
std::vector<std::string> cached_action_bindings(std::string_view action);

// A key or button bound to the action is held now.
bool action_binding_pressed(std::string_view action, input::InputSources& in = input::system_input());

// The key opening the chat channel (exact, case-sensitive); else the game's
// default: "y" for "team", "u" for "party", "t" otherwise.
std::string chat_channel_key(std::string_view channel);

// Asks the worker to read the files again now.
void refresh_action_bindings();

// 1.0 until a save gives a positive scale.
double cached_ui_scale();

}  // namespace vk::save_file
