// The program's start-up: everything that must stand before a window opens
// (data directory, log, migration, crash file, single-instance guard,
// configuration, language), then the main window and the application object.
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "vk/platform/single_instance.h"
#include "window_bridge/viewport.h"

namespace vk::shell {

inline constexpr std::string_view kMainWindowTitle = "Vostel Kova";
inline constexpr std::string_view kSingleInstanceMutex = "Global\\vostel_KovaSingleInstanceMutex_v1";

// Runs the program with its command-line arguments (the program path
// first); returns the process's exit status: 0, or 1 when the window shell
// cannot start (after "Error: ..." on standard error).
int kova_main(std::span<const std::string> args);

// main's arguments as byte strings, whatever their encoding.
std::vector<std::string> arguments_of(int argc, char** argv);

// Takes the guard. When another instance runs the fact is logged; when the
// guard cannot be opened the reason is logged and said on standard error.
platform::InstanceGuard acquire_single_instance_guard();

// The main window as the configuration and the safe-rendering switch ask for
// it; `compositing`: a compositing manager runs, so it may be see-through.
bridge::ViewportDescription main_window_description(const config::Config& config, bool safe_rendering,
                                                    bool compositing, std::shared_ptr<const bridge::IconData> icon);

// The largest icon the tray takes, and the largest icon file read.
inline constexpr uint32_t kMaxWindowIconSide = 1024;
inline constexpr size_t kMaxWindowIconBytes = size_t{16} << 20;

// The image in the bytes (any format the decoder recognises from the content)
// as RGBA pixels; null when it does not decode or is over kMaxWindowIconSide.
std::shared_ptr<const bridge::IconData> decode_window_icon(std::string_view bytes);

// "vostel.ico" of the data directory when it decodes, else the built-in icon.
std::shared_ptr<const bridge::IconData> load_window_icon(const std::filesystem::path& data_dir);

}  // namespace vk::shell
