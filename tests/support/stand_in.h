// A real child process standing in for the game (or any program a test looks
// for): a copy of a system program under the name the test chooses, started
// with the argv[0] and environment the test chooses, killed and reaped when
// the object goes away.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vk::test {

class StandInProcess {
 public:
  // Starts `exe` with argv {argv0, args...} and exactly the environment `env`
  // ("NAME=value" entries). Throws when the process cannot be started.
  StandInProcess(const std::filesystem::path& exe, std::string argv0, std::vector<std::string> args,
                 std::vector<std::string> env);
  ~StandInProcess();
  StandInProcess(const StandInProcess&) = delete;
  StandInProcess& operator=(const StandInProcess&) = delete;

  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  // Waits until the process has exited, without reaping it: it stays a zombie
  // (no command line, only its short name) until this object goes away.
  void wait_exited_unreaped();

 private:
  pid_t pid_ = -1;
};

// Copies a system program (/bin/sleep, /bin/true...) to `target`, executable.
void copy_program(const std::filesystem::path& program, const std::filesystem::path& target);

// A copy of /bin/sleep named `target` that sleeps a minute, started with
// argv[0] = `argv0` (the target's path when empty) and the environment `env`
// (by default only HOME, set to a folder that holds no Wine prefix).
std::unique_ptr<StandInProcess> start_sleeper(const std::filesystem::path& target, std::string argv0 = {},
                                              std::vector<std::string> env = {});

// A copy of the tests' stand-in window program named `target` (such as
// ".../RocketLeague.exe"), started on the X display with one top-level window
// titled `title` that states the process's id, as the game's window does; a
// second window of the same process when `second_title` is not empty. With
// `clicks_file`, the button presses its windows get are written there as
// "x y" lines; with `keys_file`, its key presses as "<keysym name> <shift>".
// `extra_env` may set VK_STAND_IN_SIZE ("<w>x<h>") and VK_STAND_IN_COLOUR
// ("RRGGBB") for other window sizes and backgrounds.
std::unique_ptr<StandInProcess> start_window_program(const std::filesystem::path& target, const std::string& display,
                                                     std::string title = "Rocket League (64-bit, DX11, Cooked)",
                                                     std::string second_title = {},
                                                     const std::filesystem::path& clicks_file = {},
                                                     const std::filesystem::path& keys_file = {},
                                                     std::vector<std::string> extra_env = {});

}  // namespace vk::test
