// A plugin's files: its assets folder, files under its read roots, opening
// folders and web pages through a stand-in opener, and importing files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/plugin_harness.h"
#include "support/test_support.h"

namespace vk {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs Lua statements in a plugin's on_load; `out(v)` logs tostring(v).
std::vector<std::string> run_plugin(test::PluginHarness& h, const std::string& body,
                                    std::string_view extra_manifest = {}) {
  // The body is pasted between fixed Lua lines, so it runs as plain statements inside on_load, and
  // it has already finished when load returns. The out helper sits outside on_load as a local of
  // the chunk and reaches the body as an upvalue.
  h.add_plugin("p", "local function out(v) vostel.log(tostring(v)) end\nreturn { on_load = function()\n" + body +
                        "\nend }",
               "P", "main.lua", extra_manifest);
  h.load({"p"});
  std::vector<std::string> out;
  // The offset fits a one-letter plugin name: bracket, letter, bracket, space. A longer name would
  // need a larger offset. Messages the host posts for the plugin carry the same prefix and stay in
  // the result.
  for (auto& line : h.lines()) out.push_back(line.substr(4));  // "[P] "
  return out;
}

TEST(PluginAssets, WriteRefusesEscapingNamesAndSplitsAtBothSlashes) {
  test::PluginHarness h;
  // Each name is also written into the file's data, so the content read back later shows which
  // call produced it. The four backslashes become two in the Lua source and one in the name.
  auto got = run_plugin(h,
                        "for _, n in ipairs({'../x', 'a/../b', 'Z:/x', 'a:b', '', '/x', 'a\\\\b.txt'}) do\n"
                        "  out(n .. '=' .. tostring(vostel.write_asset(n, 'data ' .. n)))\n"
                        "end");
  // A parent step, a colon or an empty name is refused. A leading slash is accepted and taken as
  // relative to the assets folder, and a backslash separates folders just as a slash does.
  EXPECT_EQ(got, (std::vector<std::string>{"../x=false", "a/../b=false", "Z:/x=false", "a:b=false", "=false",
                                           "/x=true", "a\\b.txt=true"}));
  fs::path assets = h.plugins_dir() / "p" / "assets";
  EXPECT_EQ(test::read_file(assets / "x"), "data /x");
  EXPECT_EQ(test::read_file(assets / "a" / "b.txt"), "data a\\b.txt");
  EXPECT_FALSE(fs::exists(h.plugins_dir() / "x"));
  EXPECT_FALSE(fs::exists(h.plugins_dir() / "p" / "b"));
}

TEST(PluginAssets, RewritingKeepsTheModeAndLeavesNoTemporaryFile) {
  test::PluginHarness h;
  fs::path assets = h.plugins_dir() / "p" / "assets";
  // The file exists before the plugin does, so the write meets an older file that has a mode of
  // its own.
  test::write_file(assets / "keep.txt", "old");
  ::chmod((assets / "keep.txt").c_str(), 0640);
  auto before = test::file_stamp(assets / "keep.txt");
  EXPECT_EQ(run_plugin(h, "out(vostel.write_asset('keep.txt', 'new'))"), std::vector<std::string>{"true"});
  EXPECT_EQ(test::read_file(assets / "keep.txt"), "new");
  // Written beside and renamed over: never truncated in place.
  EXPECT_NE(test::file_stamp(assets / "keep.txt").inode, before.inode);
  // A file put in place by a rename brings its own mode, so 0640 must have been copied from the
  // old file. A new file under the common umask of 022 would get 0644 instead.
  EXPECT_EQ(fs::status(assets / "keep.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(fs::exists(assets / "keep.txt.tmp"));
}

TEST(PluginAssets, ListClearAndTheCachedRead) {
  test::PluginHarness h;
  // After both writes the list has one entry, because it names files directly in the folder and
  // leaves out sub/inner.txt. Clearing an empty or missing name gives false, while '.' stands for
  // the assets folder itself.
  auto got = run_plugin(h,
                        "out(#vostel.list_assets())\n"
                        "out(vostel.read_asset_text('late.txt'))\n"
                        "vostel.write_asset('late.txt', 'now here')\n"
                        "vostel.write_asset('sub/inner.txt', 'inside')\n"
                        "out(vostel.read_asset_text('late.txt'))\n"
                        "local names = vostel.list_assets()\n"
                        "out(#names .. ' ' .. tostring(names[1]))\n"
                        "out(vostel.clear_asset_dir(''))\n"
                        "out(vostel.clear_asset_dir('missing'))\n"
                        "out(vostel.clear_asset_dir('.'))\n"
                        "out(#vostel.list_assets())");
  // Missing stays nil after the write: the answer is cached until a reload.
  // The reason of the failed load goes to the plugin's log once.
  EXPECT_EQ(got, (std::vector<std::string>{"0", "this plugin has no assets folder", "nil", "nil", "1 late.txt", "false", "false", "true", "0"}));
  fs::path assets = h.plugins_dir() / "p" / "assets";
  // Clearing removes the files directly in the folder and leaves its subfolders alone, so
  // sub/inner.txt survives.
  EXPECT_FALSE(fs::exists(assets / "late.txt"));
  EXPECT_EQ(test::read_file(assets / "sub" / "inner.txt"), "inside");
}

TEST(PluginFiles, ReadFileOnlyUnderDeclaredRoots) {
  test::PluginHarness h;
  test::TempDir outside;
  // Data and Database share their first letters, so a root check that compared plain text prefixes
  // would let the sibling through. The check has to respect whole folder names.
  test::write_file(outside / "Data" / "f.txt", "in root");
  test::write_file(outside / "Database" / "f.txt", "sibling");
  test::write_file(outside / "Other" / "f.txt", "undeclared");
  // A root that does not exist at load time is dropped; the others still count.
  std::string manifest = "[permissions]\nread_roots = [\"" + (outside / "Missing").string() + "\", \"" +
                         (outside / "Data").string() + "\"]\n";
  std::string body;
  // Joining paths does not fold the parent step, so the second path reaches Lua as written and
  // must be resolved by the host. The last one lies under a root but does not exist, which gives
  // nil just like a refusal.
  for (const char* rel : {"Data/f.txt", "Data/../Data/f.txt", "Database/f.txt", "Other/f.txt", "Data/none.txt"}) {
    body += "out(vostel.read_file('" + (outside / rel).string() + "'))\n";
  }
  auto got = run_plugin(h, body, manifest);
  EXPECT_EQ(got, (std::vector<std::string>{"in root", "in root", "nil", "nil", "nil"}));
}

TEST(PluginShell, OpensTrimmedWebAddressesAndFoldersThroughTheOpener) {
  test::PluginHarness h;
  test::TempDir bin;
  fs::path opened = bin / "opened.txt";
  // The script appends its first argument as one line, so the file collects what every opener was
  // given.
  test::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  test::ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));
  test::write_file(bin / "folder" / "file.txt", "x");

  // The scheme is matched without regard to case, and outer blanks, including a final newline, are
  // trimmed. A newline inside the address is refused. A path to a file opens the folder that holds
  // it; missing, relative and blank paths give false.
  auto got = run_plugin(h, "out(vostel.open_url('  HTTPS://e.org '))\n"
                           "out(vostel.open_url('ftp://e.org'))\n"
                           "out(vostel.open_url('file:///etc'))\n"
                           "out(vostel.open_url('http://e.org\\n'))\n"
                           "out(vostel.open_url('http://a\\nb'))\n"
                           "out(vostel.open_path('" + (bin / "folder" / "file.txt").string() + "'))\n"
                           "out(vostel.open_path('" + (bin / "missing").string() + "'))\n"
                           "out(vostel.open_path('file.txt'))\n"
                           "out(vostel.open_path('  '))");
  EXPECT_EQ(got, (std::vector<std::string>{"true", "false", "false", "true", "false", "true", "false", "false",
                                           "false"}));
  // Three of the nine calls answer true, so three lines are due. The address keeps its capital
  // letters, and the file path has become its folder.
  std::string expected = "HTTPS://e.org\nhttp://e.org\n" + (bin / "folder").string() + "\n";
  // The scripts can append in any order, so both sides are sorted before they are compared.
  auto sorted_lines = [](std::string text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  // The openers run on their own: each ends when it likes.
  EXPECT_TRUE(test::eventually([&] {
    return fs::exists(opened) && sorted_lines(test::read_file(opened)) == sorted_lines(expected);
  })) << (fs::exists(opened) ? test::read_file(opened) : "");
}

}  // namespace
}  // namespace vk
