/*
 * Follows install links from the command line to the worker that takes them, and checks how the
 * program registers as their handler. strip_path_prefix reduces a link to its id or refuses it,
 * register_and_queue_links stores accepted ids as .pending files in a folder for their kind, and
 * take_pending_installs reads these back and deletes them. The two sides meet in those folders
 * under the data path, so queueing has to come before taking. register_url_protocol works on files
 * under the user's home, which is why the tests set up a FakeHome.
 */
#include "desktop/install_links.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/fake_home.h"
#include "support/test_support.h"
#include "utils/files.h"

namespace vk::desktop {
namespace {
namespace fs = std::filesystem;

TEST(InstallLinks, LinkGrammar) {
  struct Case {
    const char* text;
    std::optional<std::string> id;
  } cases[] = {
      {"vostel://install/plugin/abc_1//", "abc_1"},
      {"vostel://install/plugin/demo-1", "demo-1"},
      {"vostel://install/plugin/", std::nullopt},
      {"vostel://install/plugin///", std::nullopt},
      {"vostel://install/plugin/a.b", std::nullopt},
      {"vostel://install/plugin/a/b", std::nullopt},
      {"VOSTEL://install/plugin/abc", std::nullopt},
      {"vostel://install/other/abc", std::nullopt},
  };
  // Trailing slashes go first, then the rest must be a non-empty id: "abc_1//" gives "abc_1",
  // while "///" leaves nothing and is refused. A dot or an inner slash also refuses the link, and
  // the prefix must match in letter case.
  for (const auto& c : cases) EXPECT_EQ(strip_path_prefix(c.text, kPluginLinkPrefix), c.id) << c.text;
  // 128 characters is the longest id accepted.
  EXPECT_TRUE(strip_path_prefix("abc/" + std::string(128, 'x'), "abc/"));
  EXPECT_FALSE(strip_path_prefix("abc/" + std::string(129, 'x'), "abc/"));
}

TEST(InstallLinks, ArgumentsQueueAndTheWorkerTakesInOrder) {
  test::FakeHome home;
  fs::path data = home / "data";
  std::vector<std::string> args = {"vostel-kova", "vostel://install/plugin/abc_1//", "vostel://install/plugin/a.b",
                                   "vostel://install/theme/dark-blue", "VOSTEL://install/plugin/x",
                                   "vostel://install/plugin/" + std::string(129, 'a'), "vostel://install/plugin/zz"};
  // Plain arguments such as the program name are passed over. The dot, the upper-case scheme and
  // the 129-character id drop out too, leaving two plugins and one theme.
  register_and_queue_links(data, args);

  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(data / "pending-plugin-installs")) files.push_back(e.path());
  ASSERT_EQ(files.size(), 2u);
  // A directory listing has no fixed order, so this checks just the traits both files share. The
  // process id in front keeps the names of two running instances apart.
  EXPECT_TRUE(files[0].filename().string().starts_with(std::to_string(::getpid()) + "-"));
  EXPECT_EQ(files[0].extension(), ".pending");

  // The ids come back in argument order, and taking them empties the folder, so the next call
  // finds nothing.
  EXPECT_EQ(take_pending_installs(data, InstallKind::plugin), (std::vector<std::string>{"abc_1", "zz"}));
  EXPECT_EQ(take_pending_installs(data, InstallKind::theme), (std::vector<std::string>{"dark-blue"}));
  EXPECT_TRUE(fs::is_empty(data / "pending-plugin-installs"));
  EXPECT_TRUE(take_pending_installs(data, InstallKind::plugin).empty());

  // A request whose text breaks the grammar is dropped and deleted; other extensions stay.
  test::write_file(data / "pending-theme-installs/1-1.pending", "dark-blue\n");
  test::write_file(data / "pending-theme-installs/1-2.txt", "dark-blue");
  // The line feed after "dark-blue" is not trimmed away, so it counts as a character outside the
  // grammar.
  EXPECT_TRUE(take_pending_installs(data, InstallKind::theme).empty());
  EXPECT_FALSE(fs::exists(data / "pending-theme-installs/1-1.pending"));
  EXPECT_TRUE(fs::exists(data / "pending-theme-installs/1-2.txt"));
}

TEST(InstallLinks, DesktopFileAndMimeappsLine) {
  test::FakeHome home;
  fs::path exe = "/opt/Vostel Kova/vostel-kova";
  ASSERT_TRUE(register_url_protocol(exe));
  auto entry = files::read_all(home / "home/.local/share/applications/vostel-kova.desktop");
  ASSERT_TRUE(entry);
  EXPECT_NE(entry->find("\nNoDisplay=true\n"), std::string::npos);
  EXPECT_NE(entry->find("\nMimeType=x-scheme-handler/vostel;\n"), std::string::npos);
  // The path contains a space and so needs the quotes; %u is where the desktop puts the clicked
  // link.
  EXPECT_NE(entry->find("\nExec=\"/opt/Vostel Kova/vostel-kova\" %u\n"), std::string::npos) << *entry;
  fs::path list = home / "home/.config/mimeapps.list";
  EXPECT_EQ(*files::read_all(list), "[Default Applications]\nx-scheme-handler/vostel=vostel-kova.desktop\n");

  // Other lines are kept and a stale handler replaced; an up-to-date file is left untouched.
  test::write_file(list,
                   "[Added Associations]\ntext/plain=a.desktop\n[Default Applications]\n"
                   "x-scheme-handler/vostel=old.desktop\ntext/html=b.desktop\n");
  ASSERT_TRUE(register_url_protocol(exe));
  std::string updated =
      "[Added Associations]\ntext/plain=a.desktop\n[Default Applications]\n"
      "x-scheme-handler/vostel=vostel-kova.desktop\ntext/html=b.desktop\n";
  EXPECT_EQ(*files::read_all(list), updated);
  // The time stamp would give away a rewrite even if the content came out the same.
  auto before = fs::last_write_time(list);
  fs::permissions(list, fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_TRUE(register_url_protocol(exe));  // no write attempted, so no failure
  EXPECT_EQ(fs::last_write_time(list), before);

  // A list kept elsewhere through a link is updated where it lives.
  test::FakeHome other;
  fs::create_directories(other / "home/.config");
  fs::create_directories(other / "dotfiles");
  test::write_file(other / "dotfiles/mimeapps.list", "[Default Applications]\n");
  fs::create_symlink(other / "dotfiles/mimeapps.list", other / "home/.config/mimeapps.list");
  ASSERT_TRUE(register_url_protocol(exe));
  // Renaming a new file over the link would have turned it into a plain file and cut it off from
  // the dotfiles copy.
  EXPECT_TRUE(fs::is_symlink(other / "home/.config/mimeapps.list"));
  EXPECT_EQ(*files::read_all(other / "dotfiles/mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/vostel=vostel-kova.desktop\n");
}

}  // namespace
}  // namespace vk::desktop
