// The developer console's command interpreter: what a submitted command line
// does, answered with console lines. UI thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vk::shell {

class KovaApp;

// Runs one submitted command (already echoed by the console).
void run_console_command(KovaApp& app, std::string_view command);

// The command split at runs of Unicode white space; no empty words.
std::vector<std::string> split_command_words(std::string_view command);

}  // namespace vk::shell
