// Ending, starting and restarting the game and the console's `server` facts,
// against stand-in game processes, a stand-in URL opener and a stand-in
// Stats API. The process seam lists only the test's own stand-ins, so no
// signal reaches anything else.
#include "game/game_control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <set>

#include "shell/console_commands.h"
#include "shell/jobs.h"
#include "shell/kova_app.h"
#include "support/fake_home.h"
#include "support/loopback_server.h"
#include "support/stand_in.h"
#include "support/stats_api_server.h"
#include "support/test_support.h"
#include "support/windowless_app.h"

namespace vk::game_control {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A URL opener on PATH that writes each address it gets as one line.
struct StandInOpener {
  test::TempDir dir;
  fs::path record = dir / "opened.txt";
  test::ScopedEnv path{"PATH",
                       (dir / "bin").string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")};

  explicit StandInOpener(int exit_status = 0) {
    fs::create_directories(dir / "bin");
    // The script appends, so several launches running at once add lines instead of replacing each
    // other's.
    test::write_file(dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.string() + "'\nexit " +
                                               std::to_string(exit_status) + "\n");
    ::chmod((dir / "bin/xdg-open").c_str(), 0755);
  }
  // Only text ended by a newline counts as an address, so a line still being written is left out.
  // Before the first launch there is no record, and the result is empty.
  std::vector<std::string> opened() const {
    std::vector<std::string> lines;
    if (!fs::exists(record)) return lines;
    std::string text = test::read_file(record), line;
    for (char c : text) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }
};

// A seam over the test's own stand-ins: the real process list filtered to
// their ids, kill(2) unless a test says otherwise, and counted pauses.
struct OwnProcesses {
  std::set<std::uint32_t> pids;
  // Returns 0 or the errno value, as the seam expects. Tests assign another function here to play
  // a refused or ineffective signal.
  std::function<int(std::uint32_t)> kill = [](std::uint32_t pid) {
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0 ? 0 : errno;
  };
  std::atomic<int> pauses{0};

  // The seam's functions hold a pointer to this object, so it must stay in place until the
  // destructor removes the seam.
  OwnProcesses() {
    ProcessSeam seam;
    seam.list = [this] {
      auto all = processes::list_processes();
      std::erase_if(all, [this](const processes::ProcessEntry& e) { return !pids.contains(e.pid); });
      return all;
    };
    // Calls the member, not kill(2), and looks it up at each call, so a function assigned after
    // construction still takes effect.
    seam.kill = [this](std::uint32_t pid) { return kill(pid); };
    // Counts the pause without waiting, so a test can run through the full number of checks at
    // once.
    seam.sleep = [this](std::chrono::milliseconds) { ++pauses; };
    use_process_seam(seam);
  }
  ~OwnProcesses() { use_process_seam(std::nullopt); }
};

// app_ comes last so that it is destroyed first, while the seam, the fake home and the data folder
// still exist. It is created in SetUp, when those members and the ones of derived fixtures are
// ready.
class GameControl : public ::testing::Test {
 protected:
  void SetUp() override { app_ = test::windowless_app(data_.path()); }

  std::unique_ptr<test::StandInProcess> start_game() {
    auto game = test::start_sleeper(home_ / "games/RocketLeague.exe");
    // Until its id is in the set the process is invisible to the code under test, even though it
    // is running.
    seam_.pids.insert(game->pid());
    return game;
  }
  // Returns just the lines this command added: with 4 lines before and 6 after, the last two.
  // Answers from a worker don't show up here; sent_lines collects those.
  std::vector<std::string> command(std::string_view text) {
    size_t before = app_->console.lines().size();
    shell::run_console_command(*app_, text);
    return {app_->console.lines().begin() + static_cast<std::ptrdiff_t>(before), app_->console.lines().end()};
  }
  // The Log lines workers sent, waited for until `count` arrived.
  std::vector<std::string> sent_lines(size_t count) {
    // Kept outside the retried function so lines add up over several tries. Each try empties the
    // queue and drops events other than logs, so a later call sees only newer lines. The result
    // can hold more than count, or fewer if the wait runs out.
    std::vector<std::string> lines;
    test::eventually([&] {
      while (auto event = app_->ui_rx.try_recv()) {
        if (auto* log = std::get_if<ev::Log>(&*event)) lines.push_back(log->text);
      }
      return lines.size() >= count;
    });
    return lines;
  }

  test::LogCapture log_;
  test::FakeHome home_;
  test::TempDir data_;
  OwnProcesses seam_;
  std::unique_ptr<shell::KovaApp> app_;
};

TEST_F(GameControl, QuitEndsTheGameAndSucceedsAlsoWithoutOne) {
  const std::string start = "[Console] Killing RocketLeague process threads and exiting...";
  const std::string done = "[Console] Process rocketleague.exe terminated successfully.";
  EXPECT_THAT(command("quit"), ElementsAre(start, done));

  auto game = start_game();
  // Upper case and an extra word don't change the command.
  EXPECT_THAT(command("QUIT now"), ElementsAre(start, done));
  // A signal takes effect some time after kill returns, so the checks below have to wait for the
  // exit.
  game->wait_exited_unreaped();
  // The ended game stays a zombie until reaped: it counts as gone.
  EXPECT_FALSE(game_process_alive());
  EXPECT_THAT(command("quit"), ElementsAre(start, done));
}

TEST_F(GameControl, AKillRefusedWhileTheGameLivesIsTheFault) {
  auto game = start_game();
  seam_.kill = [](std::uint32_t) { return EPERM; };
  EXPECT_THAT(command("quit"), ElementsAre("[Console] Killing RocketLeague process threads and exiting...",
                                           "[Console] Process termination execution fault: Operation not permitted"));
  EXPECT_TRUE(game_process_alive());
}

// The paths mix separators and places where Steam shows up in them. A folder without such a sign,
// and an empty one, go to Epic.
TEST_F(GameControl, LaunchPicksTheStoreByTheGameFolder) {
  StandInOpener opener;
  struct Case {
    std::string path;
    std::string_view uri;
  } cases[] = {
      {"/home/u/.local/share/Steam/steamapps/common/rocketleague", kSteamUri},
      {"D:\\Steam\\common\\rocketleague", kSteamUri},
      {"/mnt/Steam/Library/rl", kSteamUri},
      {"C:\\Program Files\\Epic Games\\rocketleague", kEpicUri},
      {"", kEpicUri},
  };
  std::vector<std::string> want;
  for (const auto& c : cases) {
    ASSERT_TRUE(launch_rocket_league(c.path)) << c.path;
    want.emplace_back(c.uri);
  }
  EXPECT_TRUE(test::eventually([&] { return opener.opened().size() == want.size(); }));
  // Each launch is its own opener; they may finish in any order.
  auto opened = opener.opened();
  std::sort(opened.begin(), opened.end());
  // Sorting keeps duplicates, so the comparison still requires three Steam and two Epic launches.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(opened, want);
  // The cases above compare the constant with itself; spelling the address out here catches a
  // change to it.
  EXPECT_EQ(std::string(kEpicUri),
            "com.epicgames.launcher://apps/9773aa1aa54f4f7b80e44bef04986cea%3A530145df28a24424923f5828cc9031a1%3ASugar"
            "?action=launch&silent=true");
}

TEST_F(GameControl, RestartLaunchesAfterSixtyChecksWhenTheGameNeverEnds) {
  StandInOpener opener;
  auto game = start_game();
  seam_.kill = [](std::uint32_t) { return 0; };  // the signal "arrives" but the game stays
  app_->config.settings.rl_path = "/games/steamapps/common/rocketleague";
  EXPECT_THAT(command("restart"), ElementsAre("[Console] Rocket League restarted."));
  // One pause for each check up to the limit, after which the launch goes ahead although the game
  // is still alive.
  EXPECT_EQ(seam_.pauses.load(), kRestartChecks);
  EXPECT_TRUE(test::eventually([&] { return opener.opened() == std::vector<std::string>{std::string(kSteamUri)}; }));
}

TEST_F(GameControl, RestartJobEndsTheGameAndStartsItThroughSteam) {
  StandInOpener opener;
  auto game = start_game();
  // Runs the job's body on the test's own thread. Its messages go through ui_tx and are read back
  // with sent_lines.
  shell::game_start_job_body("/x/steamapps/common/rocketleague", shell::GameStartMode::restart, app_->ui_tx);
  EXPECT_THAT(sent_lines(1), ElementsAre("[Core] Rocket League restart requested."));
  game->wait_exited_unreaped();
  // Fewer pauses than the limit means the wait ended because the game was gone, unlike in the test
  // above.
  EXPECT_LT(seam_.pauses.load(), kRestartChecks);
  EXPECT_TRUE(test::eventually([&] { return opener.opened() == std::vector<std::string>{std::string(kSteamUri)}; }));

  // The game has already ended here; closing still reports the request.
  shell::game_close_job_body(app_->ui_tx);
  EXPECT_THAT(sent_lines(1), ElementsAre("[Core] Rocket League close requested."));
}

TEST_F(GameControl, StartWithoutAnOpenerIsAFailedStart) {
  test::TempDir empty;
  // PATH holds nothing but an empty folder, so no xdg-open can be found, not even an installed
  // one.
  test::ScopedEnv path{"PATH", empty.path().string()};
  shell::game_start_job_body("", shell::GameStartMode::start, app_->ui_tx);
  auto lines = sent_lines(1);
  // Stops the test before lines[0] would read from an empty vector.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("[Core] Rocket League start failed: cannot start xdg-open"));
}

TEST_F(GameControl, WebCacheGoesWithEverythingInItAndAMissingOneIsFine) {
  test::ScopedEnv docs{"XDG_DOCUMENTS_DIR", (home_ / "docs").string()};
  fs::path cache = game_web_cache_path(home_ / "docs");
  test::write_file(cache / "a/b.bin", "x");
  ASSERT_TRUE(game_web_cache_dir());
  // The cache folder itself goes, its parent stays, and a second call with nothing left to delete
  // succeeds too.
  EXPECT_FALSE(fs::exists(cache));
  EXPECT_TRUE(fs::exists(cache.parent_path()));
  EXPECT_TRUE(game_web_cache_dir());

  // No Documents folder can be named: a home that is no absolute path.
  test::ScopedEnv no_docs{"XDG_DOCUMENTS_DIR", std::nullopt};
  // Both variables have to change: the documents variable set above would still name a folder if
  // only HOME were relative.
  test::ScopedEnv relative_home{"HOME", "relative-home"};
  auto missing = game_web_cache_dir();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Documents folder is unavailable");
}

// `server`: a worker reads Launch.log and asks the Stats API.
class ServerCommand : public GameControl {
 protected:
  // Nobody listens on this port, so a request to the publisher's address stays on this machine and
  // gets no answer.
  test::ScopedEnv publisher_{"VOSTEL_PUBLISHER_BASE",
                             "http://127.0.0.1:" + std::to_string(test::unused_loopback_port())};
  test::ScopedEnv docs_{"XDG_DOCUMENTS_DIR", (home_ / "docs").string()};
};

TEST_F(ServerCommand, WithoutTheGameOnlyOneLineSaysItIsNotRunning) {
  // The command answers through its worker, not at once.
  EXPECT_THAT(command("server IP"), ::testing::IsEmpty());
  EXPECT_THAT(sent_lines(1), ElementsAre("[Console] Rocket League is not running."));
  // The worker's whole answer, all sent once it returns.
  shell::console_server_info_body(app_->ui_tx, "ip", app_->game.stats_api.stats_port);
  // Zero lines to wait for means the queue is emptied once without waiting for more. That is
  // enough because the body has returned, and an extra line would fail the match.
  EXPECT_THAT(sent_lines(0), ElementsAre("[Console] Rocket League is not running."));
}

TEST_F(ServerCommand, AMissingRegionIsUnknown) {
  // The log gives a build, an address and a server name but no region. The "EU" in the name must
  // not be taken for one.
  test::write_file(home_ / "docs/My Games/Rocket League/TAGame/Logs/Launch.log",
                   "Log: BuildID: 1843219554 from GPsyonixBuildID\n"
                   "[0105.00] DevNet: Browse: 203.0.113.7:7823/Stadium_P?Game=TAGame.GameInfo_Soccar_TA?PlaylistId=13\n"
                   "[0105.20] DevOnline: ServerName=\"EU123-Ranked\"\n"
                   "[0106.00] Log: LoadMap: Stadium_P?Game=TAGame.GameInfo_Soccar_TA?PlaylistId=13\n");
  test::StatsStreamServer stats(
      [](int fd, int) { return test::send_all(fd, R"({"Event":"UpdateState","Data":{"MatchGuid":"A"}})"); });
  // The order counts: the server's port is known only once it runs, the file must hold that port,
  // and the settings check comes after the path is set.
  test::write_file(data_ / "DefaultStatsAPI.ini", "Port=" + std::to_string(stats.port()) + "\n");
  app_->config.settings.statsapi_path = (data_ / "DefaultStatsAPI.ini").string();
  app_->game.check_stats_api_settings();
  // Without a game process the answer would be the "not running" line instead.
  auto game = start_game();

  // The return value is ignored because the answer comes from the worker.
  command("server REGION x");
  EXPECT_THAT(sent_lines(1), ElementsAre("[Console] Server Region: Unknown"));
}

}  // namespace
}  // namespace vk::game_control
