// Importing a user's file into a plugin's assets: names made usable, allowed
// extensions, the size limit, never overwriting other contents, and the
// open-file dialog (a stand-in zenity on PATH).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "plugin_host/asset_files.h"
#include "support/plugin_harness.h"
#include "support/test_support.h"

namespace vk {
namespace {
namespace fs = std::filesystem;
using plugin_host::AssetImportOptions;

plugin_host::ImportOutcome import_path(const fs::path& assets, const fs::path& source,
                                       std::optional<std::string> name = std::nullopt) {
  AssetImportOptions options;
  options.path = source.string();
  options.name = std::move(name);
  return plugin_host::import_asset_via_dialog(assets, options, {}, [](const platform::FileDialog&) {
    ADD_FAILURE() << "no dialog is shown for a path";
    return std::expected<std::vector<fs::path>, std::string>(std::vector<fs::path>{});
  });
}

TEST(AssetImport, SameBytesReuseTheNameOtherBytesGetANumber) {
  test::TempDir dir;
  fs::path assets = dir / "plugin" / "assets";
  test::write_file(dir / "one" / "photo.png", "first");
  test::write_file(dir / "two" / "photo.png", "second");
  test::write_file(dir / "three" / "photo.png", "third");
  test::write_file(dir / "notes", "plain");

  EXPECT_EQ(import_path(assets, dir / "one" / "photo.png").name, "photo.png");
  auto stamp = test::file_stamp(assets / "photo.png");
  EXPECT_EQ(import_path(assets, dir / "one" / "photo.png").name, "photo.png");
  EXPECT_EQ(test::file_stamp(assets / "photo.png"), stamp);  // nothing written
  EXPECT_EQ(import_path(assets, dir / "two" / "photo.png").name, "photo (2).png");
  EXPECT_EQ(import_path(assets, dir / "three" / "photo.png").name, "photo (3).png");
  EXPECT_EQ(import_path(assets, dir / "two" / "photo.png").name, "photo (2).png");
  EXPECT_EQ(test::read_file(assets / "photo (3).png"), "third");

  // A folder standing in the way is skipped; a name without extension gets no dot.
  fs::create_directories(assets / "notes");
  EXPECT_EQ(import_path(assets, dir / "notes").name, "notes (2)");
  EXPECT_EQ(import_path(assets, dir / "one" / "photo.png", "a:b.png").name, "a_b.png");
  EXPECT_EQ(import_path(assets, dir / "one" / "photo.png", " x/y\\ \"q\x7f\xc2\x85.\" . ").name, "_q__._");
}

TEST(AssetImport, TheSizeLimitIsSixtyFourMegabytes) {
  test::TempDir dir;
  fs::path assets = dir / "assets";
  for (auto [name, size] : {std::pair{"exact.bin", 67'108'864}, std::pair{"over.bin", 67'108'865}}) {
    test::write_file(dir / name, "");
    fs::resize_file(dir / name, size);
  }
  EXPECT_EQ(import_path(assets, dir / "exact.bin").name, "exact.bin");
  EXPECT_EQ(fs::file_size(assets / "exact.bin"), 67'108'864u);
  EXPECT_EQ(import_path(assets, dir / "over.bin").error, (dir / "over.bin").string() + " is larger than 64 MB");
  EXPECT_FALSE(fs::exists(assets / "over.bin"));
}

// Imports through the Lua function and returns "name|error" per request id.
std::map<std::string, std::string> lua_imports(test::PluginHarness& h, const std::string& calls, size_t expected) {
  h.add_plugin("p", "return { on_load = function()\n" + calls + "\nend }", "P");
  h.load({"p"});
  std::map<std::string, std::string> got;
  bool all = test::eventually([&] {
    for (auto& event : h.events()) {
      if (auto* done = std::get_if<ev::PluginAssetImported>(&event)) {
        EXPECT_EQ(done->slug, "p");
        got[done->req_id] = done->name.value_or("nil") + "|" + done->error.value_or("nil");
      }
    }
    return got.size() == expected;
  });
  EXPECT_TRUE(all) << h.lines().size();
  return got;
}

TEST(AssetImport, RefusalsReachThePluginAsErrors) {
  test::PluginHarness h;
  test::TempDir dir;
  test::write_file(dir / "x.png", "png bytes");
  test::write_file(dir / "x.jpg", "jpg bytes");
  test::write_file(dir / "README", "text");
  fs::create_directories(dir / "folder");
  auto path = [&](const char* rel) { return (dir / rel).string(); };
  std::string calls =
      "vostel.import_asset_async('dots', {path = '" + path("x.png") + "', name = 'dir/...'})\n"
      "vostel.import_asset_async('png', {path = '" + path("x.png") + "', extensions = {' .PNG', ''}})\n"
      "vostel.import_asset_async('jpg', {path = '" + path("x.jpg") + "', extensions = {'.PNG'}, title = 'no dialog'})\n"
      "vostel.import_asset_async('readme', {path = '" + path("README") + "', extensions = {'png', 'gif'}})\n"
      "vostel.import_asset_async('folder', {path = '" + path("folder") + "'})\n"
      "vostel.import_asset_async(7, {path = '" + path("missing.png") + "'})\n";
  auto got = lua_imports(h, calls, 6);
  EXPECT_EQ(got["dots"], "nil|dir/... is not a usable file name");
  EXPECT_EQ(got["png"], "x.png|nil");
  EXPECT_EQ(got["jpg"], "nil|x.jpg is not one of: png");
  EXPECT_EQ(got["readme"], "nil|README is not one of: png, gif");
  EXPECT_EQ(got["folder"], "nil|" + path("folder") + " is not a file");
  EXPECT_TRUE(got["7"].starts_with("nil|could not read " + path("missing.png") + ": ")) << got["7"];
  EXPECT_EQ(test::read_file(h.plugins_dir() / "p" / "assets" / "x.png"), "png bytes");
}

TEST(AssetImport, BadOptionsRaiseAndStartNothing) {
  test::PluginHarness h;
  h.add_plugin("p",
               "return { on_load = function()\n"
               "  for _, args in ipairs({{}, {'a', 5}, {'a', {extensions = 'png'}}, {'a', {extensions = {{}}}},\n"
               "                         {'a', {title = {}}}}) do\n"
               "    vostel.log(tostring((pcall(vostel.import_asset_async, table.unpack(args)))))\n"
               "  end\n"
               "end }",
               "P");
  h.load({"p"});
  EXPECT_EQ(h.lines(), std::vector<std::string>(5, "[P] false"));
  EXPECT_TRUE(h.events().empty());
}

// A stand-in zenity that writes its arguments to a file, one per line, then
// answers with `answer` (nothing: the user cancelled).
void stand_in_zenity(const fs::path& bin, const fs::path& args_file, const std::string& answer) {
  std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args_file.string() + "'\n";
  script += answer.empty() ? "exit 1\n" : "printf '%s\\n' '" + answer + "'\n";
  test::write_file(bin / "zenity", script);
  ::chmod((bin / "zenity").c_str(), 0755);
}

TEST(AssetImport, TheDialogGetsTitleAndFilterAndMayBeCancelled) {
  test::TempDir bin;
  test::ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));
  test::write_file(bin / "picked" / "Shot.PNG", "picture");
  {
    test::PluginHarness h;
    stand_in_zenity(bin.path(), bin / "args.txt", "");
    auto got = lua_imports(
        h, "vostel.import_asset_async('c', {title = 'Pick a picture', filter_name = 'Pictures', extensions = {'png'}})",
        1);
    EXPECT_EQ(got["c"], "nil|nil");
    std::string args = test::read_file(bin / "args.txt");
    EXPECT_NE(args.find("Pick a picture\n"), std::string::npos) << args;
    EXPECT_NE(args.find("Pictures"), std::string::npos) << args;
    EXPECT_NE(args.find("*.[pP][nN][gG]"), std::string::npos) << args;
  }
  {
    test::PluginHarness h;
    stand_in_zenity(bin.path(), bin / "args.txt", (bin / "picked" / "Shot.PNG").string());
    auto got = lua_imports(h, "vostel.import_asset_async('ok', {extensions = {'png'}})", 1);
    EXPECT_EQ(got["ok"], "Shot.PNG|nil");
    EXPECT_EQ(test::read_file(h.plugins_dir() / "p" / "assets" / "Shot.PNG"), "picture");
  }
}

}  // namespace
}  // namespace vk
