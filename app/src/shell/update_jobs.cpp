/*
 * Runs the update check and the install off the calling thread and reports through the UI channel.
 * Each start function moves its arguments into a job that calls the matching body, and the body
 * takes its fetch or install step as a replaceable parameter.
 */
#include "shell/update_jobs.h"

#include "shell/jobs.h"
#include "utils/threads.h"
#include "utils/version.h"

namespace vk::shell {

void app_update_check_body(bool changelog_wanted, const events::Sender<events::AppEvent>& ui_tx,
                           const UpdateFetch& fetch) {
  auto checked = fetch(kVersion);
  // A failed check leaves no trace: the program runs without an offer.
  if (!checked) return;
  (void)ui_tx.send(ev::AppUpdateFetched{std::move(checked->update)});
  if (changelog_wanted) (void)ui_tx.send(ev::ChangelogFetched{std::move(checked->changelog)});
}

bool start_app_update_check(bool changelog_wanted, events::Sender<events::AppEvent> ui_tx) {
  auto thread = threads::spawn("kova-update-checker", [changelog_wanted, tx = std::move(ui_tx)](std::stop_token) {
    app_update_check_body(changelog_wanted, tx);
  });
  // False means that no thread started, so no event will follow.
  if (!thread) return false;
  // Detached, the check outlives this call; it owns its sender and ignores the stop token.
  thread->detach();
  return true;
}

void app_update_install_body(const std::string& setup_url, const std::filesystem::path& data_dir,
                             const events::Sender<events::AppEvent>& ui_tx, const UpdateInstall& install) {
  (void)ui_tx.send(ev::AppUpdateFailed{install(setup_url, data_dir)});
}

bool start_app_update_install(std::string setup_url, std::filesystem::path data_dir,
                              events::Sender<events::AppEvent> ui_tx) {
  // The job owns the URL, folder and sender, since the caller's copies may be gone before it runs.
  return start_detached([url = std::move(setup_url), dir = std::move(data_dir), tx = std::move(ui_tx)] {
    app_update_install_body(url, dir, tx);
  });
}

}  // namespace vk::shell
