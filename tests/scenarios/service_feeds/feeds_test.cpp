// The notice feed, the update check and the install step against a local
// HTTPS stand-in for the maker's service.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "desktop/notices_feed.h"
#include "desktop/updater.h"
#include "shell/update_jobs.h"
#include "support/loopback_server.h"
#include "support/test_support.h"
#include "support/zip_maker.h"

namespace vk {
namespace {
namespace fs = std::filesystem;
using test::HttpReply;
using test::HttpRequestSeen;

// The service answers each path from a table the test fills.
class ServiceTest : public ::testing::Test {
 protected:
  // Sets or replaces the reply for one path, so a test can change the service's answer between two
  // calls. The server's handler reads the same table, so both take the mutex.
  void answer(const std::string& path, HttpReply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
  }
  // Drains the channel without waiting and returns the events in the order sent. The tests call it
  // after the body they check has returned, so what it sent is already queued; an event sent later
  // would be missed.
  std::vector<events::AppEvent> sent(events::Receiver<events::AppEvent>& rx) {
    std::vector<events::AppEvent> out;
    while (auto e = rx.try_recv()) out.push_back(std::move(*e));
    return out;
  }

  // The order of these members matters. The server's handler uses the mutex and the table, and
  // base_ and bundle_ read values from server_ and ca_, so those must be built first. Destruction
  // runs the other way, so the server goes before the table it reads.
  test::TestCa ca_;
  std::mutex mutex_;
  std::map<std::string, HttpReply> replies_;
  test::LoopbackHttpServer server_{[this](const HttpRequestSeen& r) {
                                     std::lock_guard lock(mutex_);
                                     auto it = replies_.find(r.target);
                                     // A path the test has not filled gets a 404, not an empty
                                     // success.
                                     return it != replies_.end() ? it->second : HttpReply{404, "no"};
                                   },
                                   &ca_};
  // Built without the test CA, it speaks plain HTTP. The tests point the code here to show that it
  // refuses, and check that the request count stays 0.
  test::LoopbackHttpServer plain_{[](const HttpRequestSeen&) { return HttpReply{200, "plain"}; }};
  test::ScopedEnv base_{"VOSTEL_API_BASE", server_.base_url()};
  test::ScopedEnv bundle_{"VOSTEL_CA_BUNDLE", ca_.ca_file()};
  // A proxy nobody runs: a request that took it would fail.
  test::ScopedEnv proxy_{"https_proxy", "http://127.0.0.1:" + std::to_string(test::unused_loopback_port())};
  test::ScopedEnv no_proxy_{"no_proxy", std::nullopt};
  test::TempDir dir_;
};

// The checker is told that notice 5 is already known. A reply with id 5 therefore sends nothing,
// while a well-formed one with id 6 sends one event.
TEST_F(ServiceTest, OnlyANewNoticeIsSentAndFailuresLeaveNoTrace) {
  auto [tx, rx] = events::make_channel<events::AppEvent>();
  test::LogCapture log;
  struct Case {
    HttpReply reply;
    bool sent;
  };
  // The first row fails because its id is not higher than 5. From the third row on, each reply
  // spoils one thing: a blank message, a missing, negative or fractional id, a repeated key, and
  // last a valid body under status 404.
  const Case cases[] = {
      {{200, R"({"id": 5, "message": "Five"})"}, false},
      {{200, R"({"id": 6, "message": "Six", "link": "/news", "link-text": "Read"})"}, true},
      {{200, R"({"id": 6, "message": " \n\t "})"}, false},
      {{200, R"({"message": "No id"})"}, false},
      {{200, R"({"id": -1, "message": "m"})"}, false},
      {{200, R"({"id": 6.5, "message": "m"})"}, false},
      {{200, R"({"id": 6, "message": "m", "message": "n"})"}, false},
      {{404, R"({"id": 6, "message": "m"})"}, false},
  };
  for (const Case& c : cases) {
    answer("/notifications", c.reply);
    desktop::notification_checker_body(5, tx);
    auto events = sent(rx);
    ASSERT_EQ(events.size(), c.sent ? 1u : 0u) << c.reply.body;
    if (c.sent) {
      // get_if gives null when the event is of another type, so the pointer is asserted before it
      // is read.
      auto* fetched = std::get_if<ev::NotificationFetched>(&events[0]);
      ASSERT_TRUE(fetched);
      EXPECT_EQ(fetched->notification.id, 6u);
      EXPECT_EQ(fetched->notification.link_text, "Read");
    }
  }
  auto seen = server_.requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().header("User-Agent"), "Vostel");

  // The service reached without TLS: nothing, and nothing asked.
  answer("/notifications", {200, R"({"id": 9, "message": "m"})"});
  {
    // Overrides the fixture's base address for this block; the HTTPS one returns when the block
    // ends.
    test::ScopedEnv plain_base("VOSTEL_API_BASE", plain_.base_url());
    desktop::notification_checker_body(5, tx);
  }
  EXPECT_TRUE(sent(rx).empty());
  // The lack of an event would not prove this by itself: plain_ answers with the word "plain",
  // which is no notice. The count shows that no request was made.
  EXPECT_EQ(plain_.request_count(), 0u);
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

// The first argument says whether the release notes are wanted. One request to /info can yield two
// events, the offer first and the notes second.
TEST_F(ServiceTest, UpdateCheckSendsTheOfferAndTheNotesOnlyWhenWanted) {
  auto [tx, rx] = events::make_channel<events::AppEvent>();
  answer("/info", {200, R"({"latest_version": "2.10.0", "setup_url": "https://x/setup",
                           "changelog_history": [{"version": "2.10.0", "changelog": "[Added] a"}]})"});
  shell::app_update_check_body(false, tx);
  auto only_offer = sent(rx);
  ASSERT_EQ(only_offer.size(), 1u);
  auto* offer = std::get_if<ev::AppUpdateFetched>(&only_offer[0]);
  ASSERT_TRUE(offer && offer->result);
  EXPECT_EQ(offer->result->version, "2.10.0");
  EXPECT_EQ(server_.requests().back().header("User-Agent"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36");

  shell::app_update_check_body(true, tx);
  auto both = sent(rx);
  ASSERT_EQ(both.size(), 2u);
  auto* notes = std::get_if<ev::ChangelogFetched>(&both[1]);
  ASSERT_TRUE(notes && notes->result);
  EXPECT_EQ(notes->result->changelog, "[Added] a");

  // A failed check sends nothing at all.
  answer("/info", {500, "down"});
  shell::app_update_check_body(true, tx);
  EXPECT_TRUE(sent(rx).empty());
  // The body above sends nothing on failure, so the error text is checked by calling the fetch
  // directly.
  auto failed = desktop::fetch_update_info("2.2.7");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message.starts_with("Network error while checking for updates: "));
  test::ScopedEnv plain_base("VOSTEL_API_BASE", plain_.base_url());
  EXPECT_FALSE(desktop::fetch_update_info("2.2.7"));
  EXPECT_EQ(plain_.request_count(), 0u);
}

// Only files inside the staging folder, and no setup.zip left behind.
std::vector<std::string> files_under(const fs::path& root) {
  std::vector<std::string> out;
  // Lists folders as well as files, so counts made from the result include both.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    out.push_back(fs::relative(entry.path(), root).generic_string());
  }
  // The iterator gives no fixed order. After sorting, a folder stands before what it holds,
  // because its path is a prefix of theirs.
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(ServiceTest, InstallRefusesArchivesThatReachOutside) {
  struct Case {
    std::vector<test::ZipEntry> entries;
    std::string error;
  };
  const std::string refused = "Failed to extract update files: ";
  // The first four rows hold a proper setup.exe, so the refusal comes from the second entry. The
  // last row unpacks, but its setup.exe is not at the top level.
  const Case cases[] = {
      {{{"setup.exe", "x"}, {"../evil.txt", "evil"}}, refused},
      {{{"setup.exe", "x"}, {"/abs", "evil"}}, refused},
      {{{"setup.exe", "x"}, {"C:/x", "evil"}}, refused},
      {{{"setup.exe", "x"}, {"link", "/etc", true}}, refused},
      {{{"sub/setup.exe", "x"}}, "setup.exe was not found inside the extracted update"},
  };
  for (const Case& c : cases) {
    // A fresh data folder for each row, so nothing left by one can affect the next.
    test::TempDir data;
    answer("/download-setup", {200, test::make_zip(c.entries)});
    auto staged = desktop::stage_update(data.path());
    ASSERT_FALSE(staged) << c.entries.back().name;
    EXPECT_TRUE(staged.error().message.starts_with(c.error)) << staged.error().message;
    EXPECT_FALSE(fs::exists(data / "evil.txt"));
    EXPECT_FALSE(fs::exists(data.path().parent_path() / "evil.txt"));
    // A successful install does create this file, as InstallStartsSetupAndEndsTheProcess checks.
    EXPECT_FALSE(fs::exists(data / ".first"));
  }
  // The sub-folder case leaves what it unpacked in its staging folder.
  test::TempDir data;
  answer("/download-setup", {200, test::make_zip({{"sub/setup.exe", "x"}})});
  ASSERT_FALSE(desktop::stage_update(data.path()));
  auto left = files_under(data / "updater");
  // The three entries are the staging folder, its sub folder and sub/setup.exe. A setup.zip left
  // behind would make four.
  ASSERT_EQ(left.size(), 3u);
  EXPECT_TRUE(left[2].ends_with("/sub/setup.exe")) << left[2];
}

TEST_F(ServiceTest, InstallDownloadFailuresLeaveOnlyTheEmptyStagingFolder) {
  test::TempDir data;
  answer("/download-setup", {404, "missing"});
  auto missing = desktop::stage_update(data.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Failed to download update file: The requested URL returned error: 404");
  // The redirect leads from HTTPS to plain HTTP. It must fail before the second server is asked.
  answer("/download-setup", {302, "", std::nullopt, {{"Location", plain_.base_url() + "/setup.zip"}}});
  auto insecure = desktop::stage_update(data.path());
  ASSERT_FALSE(insecure);
  EXPECT_TRUE(insecure.error().message.starts_with("Failed to download update file: ")) << insecure.error().message;
  EXPECT_EQ(plain_.request_count(), 0u);
  // The iterator throws if the updater folder is missing, so that folder must exist. The loop runs
  // before the next download, whose leftovers are not part of this check.
  for (const auto& entry : fs::directory_iterator(data / "updater")) {
    EXPECT_TRUE(entry.path().filename().string().starts_with("update-"));
    EXPECT_TRUE(fs::is_empty(entry.path())) << entry.path();
  }
  // This download succeeds, so the failure comes from opening the archive and has another message.
  answer("/download-setup", {200, "this is not a zip archive"});
  auto garbage = desktop::stage_update(data.path());
  ASSERT_FALSE(garbage);
  EXPECT_TRUE(garbage.error().message.starts_with("Invalid zip archive: ")) << garbage.error().message;
}

// Whether every thread but this one waits in accept(). A fork copies the
// locks of the other threads as they stand; a server thread still starting
// could hold the allocator's, and the child would wait on it for ever.
bool other_threads_wait_in_accept() {
  const std::string self = std::to_string(gettid());
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) continue;
    std::ifstream in(task.path() / "syscall");
    long number = -1;
    // The kernel's file starts with the number of the system call the thread is blocked in, or
    // with the word "running", which fails to parse as a number. A thread that has just ended also
    // gives false, so the caller polls.
    if (!(in >> number) || (number != SYS_accept4 && number != SYS_accept)) return false;
  }
  return true;
}

TEST_F(ServiceTest, InstallStartsSetupAndEndsTheProcess) {
  // The fast style forks and runs the statement at once in the child, while the servers keep
  // answering from the parent. That is why the thread check must come before EXPECT_EXIT.
  GTEST_FLAG_SET(death_test_style, "fast");
  ASSERT_TRUE(test::eventually(other_threads_wait_in_accept));
  fs::path ran = dir_ / "setup-ran";
  test::ScopedEnv mark("VK_TEST_SETUP_MARK", ran.string());
  // The setup.exe is a shell script, which Linux can run. It inherits the variable set above and
  // writes its mark to that path.
  answer("/download-setup",
         {200, test::make_zip({{"setup.exe", "#!/bin/sh\necho ran > \"$VK_TEST_SETUP_MARK\"\n"}, {"data/a.txt", "a"}})});
  fs::path data = dir_ / "data";
  // On success the call ends the child with code 0 and does not return. If it returns, the error
  // is printed and code 3 fails the test; _Exit skips the exit handlers copied from the parent.
  EXPECT_EXIT(
      {
        std::string error = desktop::download_and_run_update("ignored", data);
        std::fprintf(stderr, "%s\n", error.c_str());
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
  // Setup is a process of its own and may still be running when the child has ended.
  EXPECT_TRUE(test::eventually([&] { return fs::exists(ran); }));
  EXPECT_EQ(test::read_file(ran), "ran\n");
  EXPECT_TRUE(fs::exists(data / ".first"));
  auto left = files_under(data / "updater");
  EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& p) { return p.ends_with("setup.zip"); }), 0);

  // A setup this system cannot run.
  answer("/download-setup", {200, test::make_zip({{"setup.exe", "MZ not a program"}})});
  // A launch that fails returns its error to the caller, so this call needs no child process.
  EXPECT_EQ(desktop::download_and_run_update("ignored", data), "Failed to launch setup.exe: Exec format error");
}

}  // namespace
}  // namespace vk
