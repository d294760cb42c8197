#include "game/processes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/stand_in.h"
#include "support/test_support.h"

namespace vk::processes {
namespace {
namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(ProcessName, LastPartOfArgv0ElseComm) {
  struct Case {
    std::string cmdline, comm, want;
  } cases[] = {
      {"/usr/bin/sleep\0"s "60\0"s, "sleep\n", "sleep"},
      {"Z:\\games\\rl\\Binaries\\Win64\\RocketLeague.exe\0"s, "RocketLeague.ex\n", "RocketLeague.exe"},
      {"C:/mixed\\seps/Game.exe\0"s, "x\n", "Game.exe"},
      {"plain\0"s "-flag\0"s, "plain\n", "plain"},
      {"", "RocketLeague.ex\n", "RocketLeague.ex"},  // zombie or kernel thread
      {"\0"s, "kworker/0:1\n", "kworker/0:1"},      // empty argv[0]
      {"folder/\0"s, "name\n", "name"},
  };
  for (const auto& c : cases) EXPECT_EQ(process_name_from(c.cmdline, c.comm), c.want) << c.cmdline;
}

TEST(WindowsPaths, MapThroughThePrefix) {
  const fs::path pfx = "/home/u/.wine";
  struct Case {
    std::string_view in;
    std::optional<fs::path> prefix;
    std::optional<fs::path> want;
  } cases[] = {
      {"Z:\\srv\\rl\\RocketLeague.exe", std::nullopt, fs::path("/srv/rl/RocketLeague.exe")},
      {"z:/srv//rl\\\\x.exe", std::nullopt, fs::path("/srv/rl/x.exe")},
      {"Z:\\", std::nullopt, fs::path("/")},
      {"C:\\Program Files\\Epic Games\\rl\\x.exe", pfx, pfx / "drive_c/Program Files/Epic Games/rl/x.exe"},
      {"c:/x", std::nullopt, std::nullopt},  // C: needs a prefix
      {"D:\\lib\\x.exe", pfx, pfx / "dosdevices/d:/lib/x.exe"},
      {"relative\\x.exe", pfx, std::nullopt},
      {"/usr/bin/x", pfx, std::nullopt},
      {"Z:", pfx, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_path_to_unix(c.in, c.prefix), c.want) << c.in;
}

TEST(Environ, ValueLookup) {
  std::string env = "HOME=/h\0WINEPREFIX=\0A=b=c\0WINEPREFIXX=no\0"s;
  EXPECT_EQ(env_value_in(env, "HOME"), "/h");
  EXPECT_EQ(env_value_in(env, "WINEPREFIX"), "");
  EXPECT_EQ(env_value_in(env, "A"), "b=c");
  EXPECT_EQ(env_value_in(env, "HOM"), std::nullopt);
  EXPECT_EQ(env_value_in(env, "MISSING"), std::nullopt);
}

TEST(Processes, RealProcessIsListedAndFound) {
  test::TempDir dir;
  auto proc = test::start_sleeper(dir / "bin/VkStandInProbe.exe");
  auto all = list_processes();
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; }));
  auto it = std::find_if(all.begin(), all.end(), [&](const auto& p) { return p.pid == proc->pid(); });
  ASSERT_NE(it, all.end());
  EXPECT_EQ(it->name, "VkStandInProbe.exe");

  EXPECT_EQ(is_process_running("vkSTANDINprobe"), proc->pid());
  EXPECT_EQ(is_process_running("vkstandinprobe.exe-not"), std::nullopt);
  // The empty name matches whatever comes first.
  EXPECT_EQ(is_process_running(""), list_processes().front().pid);
  EXPECT_EQ(process_executable_path(proc->pid()), dir / "bin/VkStandInProbe.exe");
}

// Inside a sharing scope a scan of any thread serves while it is young
// enough; outside one every call scans, and that scan is shared next.
TEST(Processes, ScopesShareTheLastScan) {
  test::TempDir dir;
  auto listed = [](const std::vector<ProcessEntry>& all, std::uint32_t pid) {
    return std::any_of(all.begin(), all.end(), [&](const auto& p) { return p.pid == pid; });
  };
  std::thread([] { list_processes(); }).join();  // another thread's scan
  auto first = test::start_sleeper(dir / "bin/VkLateProbe.exe");
  {
    SharedScans shared(std::chrono::hours(1));
    EXPECT_FALSE(listed(list_processes(), first->pid()));
    EXPECT_FALSE(is_process_running("vklateprobe"));
  }
  EXPECT_TRUE(listed(list_processes(), first->pid()));
  auto second = test::start_sleeper(dir / "bin/VkLaterProbe.exe");
  {
    SharedScans shared(std::chrono::hours(1));
    { SharedScans nested(std::chrono::hours(1)); }
    // The nested scope's end leaves the outer one in force.
    auto all = list_processes();
    EXPECT_TRUE(listed(all, first->pid()));
    EXPECT_FALSE(listed(all, second->pid()));
  }
  EXPECT_TRUE(is_process_running("vklaterprobe"));
}

// Ids go up to the largest and wrap round to the lowest free one.
TEST(Processes, IdsGivenOutBetweenTwoScans) {
  struct Case {
    std::uint32_t before, after, pid;
    bool may_be_new;
  };
  const Case cases[] = {
      {100, 100, 100, false}, {100, 100, 50, false},   // nothing given out
      {100, 200, 150, true},  {100, 200, 200, true},   // in the range given out
      {100, 200, 100, false}, {100, 200, 201, false},  // on either side of it
      {32000, 300, 32500, true}, {32000, 300, 2, true}, {32000, 300, 300, true},  // wrapped
      {32000, 300, 301, false},  {32000, 300, 32000, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pid_may_be_new(c.before, c.after, c.pid), c.may_be_new) << c.before << ".." << c.after << " " << c.pid;
  }
}

// Kernel threads, whose comm is not read again while no new process can have
// their id, are listed by every scan with the name of the first.
TEST(Processes, KernelThreadsStayListed) {
  auto kernel_threads = [] {
    std::vector<ProcessEntry> out;
    for (const auto& p : list_processes()) {
      std::ifstream stat("/proc/" + std::to_string(p.pid) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      std::istringstream rest(text.substr(text.rfind(')') + 1));
      std::string field;
      unsigned long flags = 0;
      for (int i = 0; i < 7 && rest >> field; ++i) flags = i == 6 ? std::stoul(field) : 0;
      if (flags & 0x00200000) out.push_back(p);
    }
    return out;
  };
  auto first = kernel_threads();
  if (first.empty()) GTEST_SKIP() << "this system shows no kernel threads";
  auto second = kernel_threads();
  // One that stays (kthreadd, or the oldest) is in both with the same name.
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(first.front().pid, second.front().pid);
  EXPECT_EQ(first.front().name, second.front().name);
  EXPECT_FALSE(first.front().name.empty());
}

// A name read once is kept while the process stays what it was; an exec
// gives the same process id a new program and so a new name.
TEST(Processes, ANameFollowsAnExec) {
  test::TempDir dir;
  test::copy_program("/bin/sh", dir / "VkFirstName");
  test::copy_program("/bin/sleep", dir / "VkSecondName");
  const fs::path go = dir / "go";
  test::StandInProcess proc(dir / "VkFirstName", (dir / "VkFirstName").string(),
                            {"-c", "while [ ! -e '" + go.string() + "' ]; do sleep 0.05; done; exec '" +
                                       (dir / "VkSecondName").string() + "' 60"},
                            {"PATH=/usr/bin:/bin"});
  auto name = [&] {
    for (const auto& p : list_processes()) {
      if (p.pid == proc.pid()) return p.name;
    }
    return std::string();
  };
  ASSERT_TRUE(test::eventually([&] { return name() == "VkFirstName"; })) << name();
  test::write_file(go, "x");
  EXPECT_TRUE(test::eventually([&] { return name() == "VkSecondName"; })) << name();
}

TEST(Processes, WineArgv0GivesNameAndPath) {
  test::TempDir dir;
  fs::path pfx = dir / "pfx";
  auto proc = test::start_sleeper(dir / "bin/loader", "C:\\Games\\Probe\\VkWineProbe.exe",
                                  {"WINEPREFIX=" + pfx.string()});
  EXPECT_EQ(is_process_running("vkwineprobe.exe"), proc->pid());
  EXPECT_EQ(process_executable_path(proc->pid()), pfx / "drive_c/Games/Probe/VkWineProbe.exe");
}

TEST(Processes, WinePrefixFromEnvironment) {
  test::TempDir dir;
  const std::string d = dir.path().string();
  struct Case {
    std::vector<std::string> env;
    std::optional<fs::path> want;
  } cases[] = {
      {{"WINEPREFIX=" + d + "/w", "STEAM_COMPAT_DATA_PATH=" + d + "/c", "HOME=" + d}, dir / "w"},
      {{"STEAM_COMPAT_DATA_PATH=" + d + "/c", "HOME=" + d}, dir / "c/pfx"},
      {{"WINEPREFIX=", "HOME=" + d}, dir / ".wine"},
      {{"WINEPREFIX=relative", "HOME=" + d}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto proc = test::start_sleeper(dir / "bin/VkPrefixProbe", {}, c.env);
    EXPECT_EQ(process_wine_prefix(proc->pid()), c.want) << c.env.front();
  }
}

TEST(Processes, ProcessWithoutCommandLineIsNamedByComm) {
  test::TempDir dir;
  test::copy_program("/bin/true", dir / "VkZombieProbe.exe");
  test::StandInProcess proc(dir / "VkZombieProbe.exe", (dir / "VkZombieProbe.exe").string(), {}, {});
  proc.wait_exited_unreaped();  // a zombie has an empty command line
  EXPECT_EQ(is_process_running("vkzombieprobe.e"), proc.pid());
  EXPECT_EQ(is_process_running("vkzombieprobe.exe"), std::nullopt);  // comm holds 15 bytes
  EXPECT_EQ(process_executable_path(proc.pid()), std::nullopt);
}

}  // namespace
}  // namespace vk::processes
