// Install links ("vostel://install/plugin/<id>", "vostel://install/theme/<id>"):
// the desktop is told this program opens them, each link on the command line
// becomes a small request file in the data directory, and the running
// instance takes those files up.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "events/channel.h"
#include "utils/error.h"

namespace vk::desktop {

enum class InstallKind { plugin, theme };

inline constexpr std::string_view kPluginLinkPrefix = "vostel://install/plugin/";
inline constexpr std::string_view kThemeLinkPrefix = "vostel://install/theme/";

// The id after `prefix`, trailing "/" removed, when it is 1-128 ASCII
// letters, digits, "_" or "-"; none otherwise.
std::optional<std::string> strip_path_prefix(std::string_view text, std::string_view prefix);

// "<roaming app data>/applications/vostel-kova.desktop" naming `executable`,
// and the scheme's line in "<config home>/mimeapps.list" (rewritten only when
// that line is missing or differs).
Result<void> register_url_protocol(const std::filesystem::path& executable);

// Writes "pending-<kind>-installs/<pid>-<ns>.pending" holding the id.
Result<void> queue_install_link(const std::filesystem::path& data_dir, InstallKind kind, std::string_view id);

// The queued ids of the kind in file-name order; their files are deleted,
// invalid ones dropped.
std::vector<std::string> take_pending_installs(const std::filesystem::path& data_dir, InstallKind kind);

// Start-up: registers the scheme (a failure is a warning) and queues every
// install link among `arguments` (the program path first, skipped).
void register_and_queue_links(const std::filesystem::path& data_dir, std::span<const std::string> arguments);

// What one pass of the worker found, each list in queue order.
struct PendingInstalls {
  std::vector<std::string> plugins;
  std::vector<std::string> themes;
};

// The shell's ends of the worker: its findings, and the stop (a send or
// dropping it ends the worker).
struct InstallLinkWorker {
  events::Receiver<PendingInstalls> results;
  events::Sender<bool> stop;
};

// Starts the thread "install-links", which takes the queued requests every
// 500 ms and sends what it found (the send wakes the UI through `waker`).
Result<InstallLinkWorker> spawn_install_link_worker(std::filesystem::path data_dir,
                                                    std::shared_ptr<events::Waker> waker);

}  // namespace vk::desktop
