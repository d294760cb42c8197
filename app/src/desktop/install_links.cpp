/*
 * Registers the program as the handler of its link scheme and hands install requests from one
 * process to another through files in the data directory. At start-up the desktop entry and the
 * list of default handlers are brought up to date, then each valid link argument becomes one
 * request file. A worker thread scans the plugin and theme folders, deletes the files it takes and
 * sends the valid ids over a channel. Ids are checked when a link is queued and again when a file
 * is read back, because the folder may hold files this program did not write.
 */
#include "desktop/install_links.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "desktop/desktop_entry.h"
#include "plugins/catalogue_download.h"
#include "utils/files.h"
#include "utils/text.h"
#include "utils/threads.h"
#include "vk/platform/known_folders.h"

namespace vk::desktop {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSchemeLine = "x-scheme-handler/vostel=vostel-kova.desktop";
constexpr size_t kMimeappsLimit = 1 << 20;
constexpr size_t kRequestLimit = 4096;

std::string_view kind_name(InstallKind kind) { return kind == InstallKind::plugin ? "plugin" : "theme"; }
std::string_view kind_prefix(InstallKind kind) {
  return kind == InstallKind::plugin ? kPluginLinkPrefix : kThemeLinkPrefix;
}

fs::path queue_dir(const fs::path& data_dir, InstallKind kind) {
  return data_dir / fmt::format("pending-{}-installs", kind_name(kind));
}

// mimeapps.list with the scheme's line in "[Default Applications]"; none when
// it already holds exactly that line there.
std::optional<std::string> with_scheme_line(std::string_view current) {
  std::vector<std::string_view> lines = text::split_lines(current);
  std::string out;
  bool in_defaults = false;
  bool seen_defaults = false;
  bool done = false;
  bool changed = false;
  // Adds the scheme's line when the default section ends without one. It runs at each section
  // header and once more after the loop, since the last section has no header after it.
  auto flush_defaults = [&] {
    if (in_defaults && !done) {
      out += std::string(kSchemeLine) + "\n";
      done = changed = true;
    }
  };
  for (std::string_view raw : lines) {
    std::string_view line = text::trim(raw);
    if (line.starts_with('[')) {
      // This comes before in_defaults changes, because it has to know which section was just left.
      flush_defaults();
      in_defaults = line == "[Default Applications]";
      seen_defaults = seen_defaults || in_defaults;
    } else if (in_defaults && line.starts_with("x-scheme-handler/vostel") &&
               text::trim(line.substr(0, line.find('='))) == "x-scheme-handler/vostel") {
      // Only the exact key gets here: a longer one such as "x-scheme-handler/vostel-x=..." passes
      // the prefix test but fails the comparison of the text before "=".
      if (done) {
        changed = true;  // a second line for the scheme would shadow ours
        continue;
      }
      done = true;
      if (line != kSchemeLine) {
        out += std::string(kSchemeLine) + "\n";
        changed = true;
        continue;
      }
    }
    // Other lines are copied untrimmed, so the entries of other programs are kept.
    out += std::string(raw) + "\n";
  }
  flush_defaults();
  // An empty list has no such section, so the result is the header followed by the scheme's line.
  if (!seen_defaults) {
    out += "[Default Applications]\n" + std::string(kSchemeLine) + "\n";
    changed = true;
  }
  if (!changed) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> strip_path_prefix(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return std::nullopt;
  std::string_view rest = text.substr(prefix.size());
  while (rest.ends_with('/')) rest.remove_suffix(1);
  if (!plugins::is_catalogue_id(rest)) return std::nullopt;
  return std::string(rest);
}

Result<void> register_url_protocol(const fs::path& executable) {
  auto apps = platform::roaming_app_data_dir();
  auto config = platform::config_home_dir();
  if (!apps || !config) return fail("the home folder is unknown");
  std::error_code ec;
  fs::path entry = *apps / "applications" / "vostel-kova.desktop";
  fs::create_directories(entry.parent_path(), ec);
  if (ec) return fail(fmt::format("{}: {}", entry.parent_path().string(), ec.message()));
  // NoDisplay keeps the entry out of the menus while MimeType still offers it for the scheme. The
  // desktop replaces %u with the link, which then arrives as a command-line argument.
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Vostel Kova\n"
      "NoDisplay=true\n"
      "MimeType=x-scheme-handler/vostel;\n"
      "Exec=" +
      desktop_entry_exec_arg(executable.string()) + " %u\n";
  // The entry is written only when it is unreadable or differs, for instance after the program has
  // moved.
  if (auto current = files::read_all(entry); !current || *current != text) {
    if (auto written = files::write_whole(entry, text); !written) return written;
  }

  // write_whole follows a link, so a mimeapps.list kept elsewhere stays there.
  fs::path list = *config / "mimeapps.list";
  std::string current;
  if (fs::exists(list, ec)) {
    // On an error file_size returns the largest possible value, so a size that cannot be read is
    // refused as well.
    if (fs::file_size(list, ec) > kMimeappsLimit || ec) return fail(list.string() + ": too large");
    auto read = files::read_all(list);
    // Going on with empty text after a failed read would replace the user's other default handlers
    // with this one line.
    if (!read) return std::unexpected(read.error());
    current = std::move(*read);
  }
  auto updated = with_scheme_line(current);
  if (!updated) return {};
  fs::create_directories(config.value(), ec);
  return files::write_whole(list, *updated);
}

Result<void> queue_install_link(const fs::path& data_dir, InstallKind kind, std::string_view id) {
  fs::path dir = queue_dir(data_dir, kind);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  auto since = std::chrono::system_clock::now().time_since_epoch();
  long long ns = std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  // The process id keeps requests of different instances apart, and the nanoseconds those of one
  // instance, as in "4711-1700000000000000000.pending".
  return files::write_whole(dir / fmt::format("{}-{}.pending", ::getpid(), ns), id);
}

std::vector<std::string> take_pending_installs(const fs::path& data_dir, InstallKind kind) {
  std::vector<fs::path> paths;
  std::error_code ec;
  // A folder that does not exist yet sets ec and gives no paths. The paths are collected first, so
  // no file is deleted during the iteration.
  for (fs::directory_iterator it(queue_dir(data_dir, kind), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".pending") paths.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes it repeatable. Names compare as text, process id
  // first.
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> ids;
  for (const auto& path : paths) {
    std::optional<std::string> id;
    // symlink_status does not follow links, so a symbolic link is not read, and neither is a file
    // over 4096 bytes.
    if (fs::is_regular_file(fs::symlink_status(path, ec)) && fs::file_size(path, ec) <= kRequestLimit && !ec) {
      if (auto bytes = files::read_all(path)) id = std::move(*bytes);
    }
    // The file goes before its content is judged, so a bad request is not met again on every pass.
    fs::remove(path, ec);
    // Putting the prefix back lets the link check judge the bare id. The result must equal the
    // input, so "abc/" is dropped although it would strip to "abc".
    if (id && strip_path_prefix(std::string(kind_prefix(kind)) + *id, kind_prefix(kind)) == *id) {
      ids.push_back(std::move(*id));
    }
  }
  return ids;
}

void register_and_queue_links(const fs::path& data_dir, std::span<const std::string> arguments) {
  auto exe = platform::executable_path();
  auto registered = exe ? register_url_protocol(*exe) : fail("the program's own path is unavailable");
  if (!registered) spdlog::warn("failed to register vostel:// protocol: {}", registered.error().message);
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    for (InstallKind kind : {InstallKind::plugin, InstallKind::theme}) {
      // The two prefixes differ, so a link is queued for one kind at most; other arguments match
      // neither and are passed over.
      auto id = strip_path_prefix(arg, kind_prefix(kind));
      if (!id) continue;
      if (auto queued = queue_install_link(data_dir, kind, *id); !queued) {
        spdlog::error("failed to queue install link '{}': {}", arg, queued.error().message);
      }
    }
  }
}

Result<InstallLinkWorker> spawn_install_link_worker(fs::path data_dir, std::shared_ptr<events::Waker> waker) {
  auto [results_tx, results_rx] = events::make_channel<PendingInstalls>(std::move(waker));
  auto [stop_tx, stop_rx] = events::make_channel<bool>();
  // The lambda is not mutable, so its captures are const; the shared pointer still gives it a
  // non-const receiver.
  auto thread = threads::spawn(
      "install-links", [dir = std::move(data_dir), tx = std::move(results_tx),
                        rx = std::make_shared<events::Receiver<bool>>(std::move(stop_rx))] {
        for (;;) {
          PendingInstalls found{take_pending_installs(dir, InstallKind::plugin),
                                take_pending_installs(dir, InstallKind::theme)};
          // Empty passes send nothing, which spares the UI a wake-up every half second.
          if (!found.plugins.empty() || !found.themes.empty()) {
            if (!tx.send(std::move(found))) return;
          }
          // A stop, or the shell gone, ends the worker; a quiet half second is the next pass.
          if (rx->recv_for(std::chrono::milliseconds(500)) || rx->disconnected()) return;
        }
      });
  if (!thread) return fail("failed to spawn install link worker");
  // Nothing joins this thread; it ends through the stop channel or a failed send.
  thread->detach();
  return InstallLinkWorker{std::move(results_rx), std::move(stop_tx)};
}

}  // namespace vk::desktop
