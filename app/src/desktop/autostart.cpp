/*
 * Switches starting with the session on or off by writing or deleting one desktop entry, and
 * answers whether it is on by reading that file. Nothing is cached. The query and the setter both
 * ask for the path anew and work on the disk, so an entry deleted or hidden by another program
 * shows at the next query.
 */
#include "desktop/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "desktop/desktop_entry.h"
#include "utils/files.h"
#include "utils/text.h"
#include "vk/platform/known_folders.h"

namespace vk::desktop {
namespace fs = std::filesystem;

namespace {

// An autostart entry is a few lines; more is not ours to read.
constexpr size_t kEntryLimit = 64 * 1024;

// One Hidden=true in the main group decides; a later Hidden=false does not undo it.
bool says_hidden(std::string_view entry) {
  bool in_main_group = false;
  for (std::string_view raw : text::split_lines(entry)) {
    std::string_view line = text::trim(raw);
    if (line.starts_with('[')) {
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group || !line.starts_with("Hidden")) continue;
    size_t eq = line.find('=');
    // The text between the six letters of Hidden and the "=" must be blank: "Hidden = true"
    // passes, while "HiddenX=true" leaves "X" and is skipped.
    if (eq == std::string_view::npos || text::trim(line.substr(6, eq - 6)) != "") continue;
    if (text::trim(line.substr(eq + 1)) == "true") return true;
  }
  return false;
}

}  // namespace

std::optional<fs::path> autostart_entry_path() {
  auto config = platform::config_home_dir();
  if (!config) return std::nullopt;
  return *config / "autostart" / "vostel-kova.desktop";
}

bool autostart_is_enabled() {
  auto path = autostart_entry_path();
  if (!path) return false;
  std::error_code ec;
  // Kind and size are tested before the read, so a folder or an oversized file counts as off.
  if (!fs::is_regular_file(*path, ec) || fs::file_size(*path, ec) > kEntryLimit || ec) return false;
  auto bytes = files::read_all(*path);
  return bytes && !says_hidden(*bytes);
}

Result<void> set_autostart(bool enable) {
  auto path = autostart_entry_path();
  if (!path) return fail("The configuration folder is unavailable");
  if (!enable) {
    if (::unlink(path->c_str()) == 0 || errno == ENOENT) return {};
    return fail(path->string() + ": " + files::errno_text(errno));
  }
  auto exe = platform::executable_path();
  if (!exe) return fail("The program's own path is unavailable");
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return fail(path->parent_path().string() + ": " + ec.message());
  std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Vostel Kova\n"
      "Exec=" +
      desktop_entry_exec_arg(exe->string()) +
      "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  return files::write_whole(*path, entry);
}

}  // namespace vk::desktop
