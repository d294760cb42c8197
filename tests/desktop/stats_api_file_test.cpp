/*
 * Pins down how the game's DefaultStatsAPI.ini is found, read and changed, and what the user is
 * told about it. The reader hands on raw strings, or nothing for an absent key, and the shell
 * functions turn those into a notice, edit texts and usable ports. The writer changes a single
 * line and refuses values that would damage the file. Reader and writer do not match lines in the
 * same way: the reader takes the last match and allows a space before "=", the writer takes the
 * first and does not. A successful write can therefore still be hidden by a later line.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "desktop/stats_api_ini.h"
#include "shell/stats_api_status.h"
#include "support/test_support.h"

namespace vk::desktop {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

constexpr const char* kSection = "[TAGame.MatchStatsExporter_TA]";

TEST(StatsApiIni, ReadsTheLastLineOfEachKey) {
  struct Case {
    std::string text;
    // In the order PacketSendRate, Port, WebPort; an empty optional means that no line gave a
    // value.
    StatsApiIniValues expected;
  };
  const std::vector<Case> cases = {
      {"[TAGame.MatchStatsExporter_TA]\nPacketSendRate=20\nPort=49200\nWebPort=49300\n", {"20", "49200", "49300"}},
      // CRLF line ends, white space around the value, a space before "=".
      {"[TAGame.MatchStatsExporter_TA]\r\nPacketSendRate = 15 \r\nPort =1\r\n", {"15", "1", std::nullopt}},
      // Letter case and indentation of the key do not matter; the value keeps its case.
      {"  packetsendrate=Abc\n\tWEBPORT=+7", {"Abc", std::nullopt, "+7"}},
      // The last line wins; a line without "=" is skipped; any key that
      // starts with a known word counts.
      {"Port=1\nPort=2\nPort\nPortal=3\n", {std::nullopt, "3", std::nullopt}},
      {"; PacketSendRate=20\n[Other]\n", {}},
  };
  // The section is not checked, so lines without any header count too. "Portal=3" starts with
  // "Port" and overrides the 2 before it, while a key behind ";" does not start its line and is
  // passed over.
  for (const auto& c : cases) EXPECT_EQ(parse_stats_api_ini(c.text), c.expected) << c.text;

  TempDir dir;
  // A missing file is no error here; it looks the same as a file without the keys.
  EXPECT_EQ(read_stats_api_ini(dir / "missing.ini"), StatsApiIniValues{});
  // A lone 0xe9 byte is not valid UTF-8. It voids the whole file, including the good
  // PacketSendRate line above it.
  write_file(dir / "latin1.ini", "PacketSendRate=20\n; caf\xe9\n");
  EXPECT_EQ(read_stats_api_ini(dir / "latin1.ini"), StatsApiIniValues{});
}

TEST(StatsApiIni, WritesOneKeyLine) {
  struct Case {
    std::optional<std::string> before;  // none: no file
    std::string key;
    std::string value;
    std::string after;
  };
  const std::string section = kSection;
  const std::vector<Case> cases = {
      {std::nullopt, "PacketSendRate", "20", "\n" + section + "\nPacketSendRate=20\n"},
      // The key's spelling comes from the caller; the line loses its indentation.
      {section + "\n  packetsendrate=0\nPort=1", "PacketSendRate", "20", section + "\nPacketSendRate=20\nPort=1\n"},
      // A space before "=" is not matched: the key is appended in the section's file.
      {section + "\nPacketSendRate =0\n", "PacketSendRate", "20", section + "\nPacketSendRate =0\nPacketSendRate=20\n"},
      // Line ends come back as line feeds.
      {section + "\r\nPort=1\r\nWebPort=2\r\n", "Port", "3", section + "\nPort=3\nWebPort=2\n"},
      // Only the first of two lines changes.
      {"PacketSendRate=0\nPacketSendRate=5\n", "PacketSendRate", "20", "PacketSendRate=20\nPacketSendRate=5\n"},
      // Without the section the header comes first, after an empty line.
      {"[Other]\nX=1", "WebPort", "+49124", "[Other]\nX=1\n\n" + section + "\nWebPort=+49124\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // Without a "before" text these folders do not exist either, so the writer has to create them
    // itself.
    fs::path path = dir / "Game/TAGame/Config/DefaultStatsAPI.ini";
    if (c.before) {
      fs::create_directories(path.parent_path());
      write_file(path, *c.before);
    }
    ASSERT_TRUE(set_stats_api_ini_value(path, c.key, c.value).has_value()) << c.after;
    // A last line without a line feed gets one, as "Port=1" does in the second case. With no file,
    // the empty line before the new header is the file's first line.
    EXPECT_EQ(read_file(path), c.after);
  }
}

TEST(StatsApiIni, AWriteThenAReadSeesTheNewValueUnlessAnOlderLineFollows) {
  TempDir dir;
  fs::path path = dir / "DefaultStatsAPI.ini";
  write_file(path, std::string(kSection) + "\nPacketSendRate =0\n");
  ASSERT_TRUE(set_stats_api_ini_value(path, "PacketSendRate", "20"));
  // The old line with its space is not matched, so the new one is appended below it and wins as
  // the last.
  EXPECT_EQ(read_stats_api_ini(path).packet_send_rate, "20");

  write_file(path, "PacketSendRate=0\nPacketSendRate=5\n");
  ASSERT_TRUE(set_stats_api_ini_value(path, "PacketSendRate", "20"));
  // Here the first line becomes 20, but the untouched 5 after it is what the reader returns.
  EXPECT_EQ(read_stats_api_ini(path).packet_send_rate, "5");
}

TEST(StatsApiIni, TheGamesFileIsReplacedWholeKeepingItsModeAndItsLink) {
  TempDir dir;
  fs::path real = dir / "real.ini";
  fs::path link = dir / "DefaultStatsAPI.ini";
  write_file(real, "PacketSendRate=0\n");
  ::chmod(real.c_str(), 0640);
  fs::create_symlink(real, link);

  // The write goes through the link to the real file; replacing the link itself would leave
  // real.ini with the old rate.
  ASSERT_TRUE(set_stats_api_ini_value(link, "PacketSendRate", "20"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(real), "PacketSendRate=20\n");
  // A freshly created replacement would get default permissions, so 0640 has to be carried over to
  // it.
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::mask, fs::perms(0640));
  EXPECT_FALSE(fs::exists(dir / "real.ini.tmp"));

  // A file the user may not write stays as it is.
  ::chmod(real.c_str(), 0440);
  // Replacing a file by rename needs write permission on the folder alone, so the file's own
  // read-only mode has to be respected separately.
  EXPECT_FALSE(set_stats_api_ini_value(real, "Port", "1").has_value());
  EXPECT_EQ(read_file(real), "PacketSendRate=20\n");
}

TEST(StatsApiIni, ValuesThatWouldBreakTheFileAreRefused) {
  const std::string control = "the value holds a line break or another control character";
  const std::string digits = "a port takes digits only";
  struct Case {
    std::string key;
    std::string value;
    // Refusals are compared word for word, so changing a message means changing it here too.
    std::string reason;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"PacketSendRate", "20\n[Evil]\nX=1", control},
      {"PacketSendRate", "20\r", control},
      {"PacketSendRate", "2\t0", control},
      {"PacketSendRate", "20\xc2\x85", control},  // NEL
      {"PacketSendRate", "20\xff", "the value is not UTF-8 text"},
      {"Port", "49123abc", digits},
      {"port", "", digits},
      {"WebPort", "+", digits},
      {"WebPort", "-1", digits},
      {"Port", " 1", digits},
      {"Port", "+49123", ""},
      {"WebPort", "70000", ""},
      {"PacketSendRate", "abc", ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::path path = dir / "DefaultStatsAPI.ini";
    write_file(path, "PacketSendRate=0\n");
    // The first value would smuggle in a section of its own. NEL is valid UTF-8 made of two bytes,
    // so control characters must be looked for after decoding. The port rule holds for "port" in
    // any letter case and allows one leading plus; it does not check the range, so 70000 is
    // written.
    auto result = set_stats_api_ini_value(path, c.key, c.value);
    if (c.reason.empty()) {
      EXPECT_TRUE(result.has_value()) << c.value;
    } else {
      ASSERT_FALSE(result.has_value()) << c.value;
      EXPECT_EQ(result.error().message, c.reason);
      // A refused value must leave the old content in place, so the check comes before any
      // writing.
      EXPECT_EQ(read_file(path), "PacketSendRate=0\n");
    }
  }
}

TEST(StatsApiIni, ThePathToUse) {
  TempDir dir;
  fs::path configured = dir / "configured.ini";
  fs::path game = dir / "rl";
  // The game folder exists but holds no ini yet, and the configured file is not there either.
  fs::create_directories(game);
  // A configured path whose file is missing gives way to the game folder, even though the ini
  // there has still to be created.
  EXPECT_EQ(default_stats_api_ini_path(configured.string(), game.string()),
            game / "TAGame" / "Config" / "DefaultStatsAPI.ini");
  EXPECT_EQ(default_stats_api_ini_path("", game.string()), game / "TAGame" / "Config" / "DefaultStatsAPI.ini");
  write_file(configured, "");
  // Once the configured file exists it comes first, even when it is empty.
  EXPECT_EQ(default_stats_api_ini_path(configured.string(), game.string()), configured);
  // With neither in place the configured path is returned after all, so there is still a place to
  // write to.
  EXPECT_EQ(default_stats_api_ini_path((dir / "none.ini").string(), (dir / "gone").string()), dir / "none.ini");
  EXPECT_EQ(default_stats_api_ini_path("", ""), fs::path());
}

TEST(StatsApiStatus, NoticeForPacketSendRate) {
  const std::string not_configured = "StatsAPI is not configured. PacketSendRate must be set to 20.";
  struct Case {
    std::optional<std::string> rate;
    std::optional<std::string> text;
    // True when the rate is unusable or too low, false when it merely differs from the recommended
    // value.
    bool hard;
  };
  const std::vector<Case> cases = {
      {"20", std::nullopt, false},
      {"+15", "PacketSendRate is 15. The recommended value is 20.", false},
      {"11", "PacketSendRate is 11. The recommended value is 20.", false},
      {"60", "PacketSendRate is 60. The recommended value is 20.", false},
      {"10", "PacketSendRate is 10, which is too low. Set it to 20.", true},
      {"-3", "PacketSendRate is -3, which is too low. Set it to 20.", true},
      {"0", not_configured, true},
      {"abc", not_configured, true},
      {" 20", not_configured, true},
      {std::nullopt, not_configured, true},
  };
  for (const auto& c : cases) {
    // 20 gives no notice. Other rates above 10 get the mild one, 10 and negative rates the hard
    // one, and 0 or text that is no number counts as not configured. The number is printed after
    // parsing, so "+15" shows as 15, but spaces are not trimmed and " 20" fails.
    EXPECT_EQ(shell::stats_api_notice(c.rate), (shell::StatsApiNotice{c.text, c.hard})) << c.rate.value_or("<none>");
  }
}

TEST(StatsApiStatus, EditBuffersAndPorts) {
  // With no values at all the port texts are filled with the defaults, but the rate stays empty so
  // that the notice has something to point at.
  shell::StatsApiFileState missing = shell::stats_api_file_state({});
  EXPECT_EQ(missing.packet_send_rate_text, "");
  EXPECT_EQ(missing.stats_port_text, "49123");
  EXPECT_EQ(missing.stats_web_port_text, "49124");
  EXPECT_EQ(missing.stats_port, 49123);
  EXPECT_EQ(missing.statsapi_notice, "StatsAPI is not configured. PacketSendRate must be set to 20.");
  EXPECT_TRUE(missing.statsapi_notice_hard);

  shell::StatsApiFileState big = shell::stats_api_file_state({"20", "70000", "+49300"});
  // The edit text keeps what the file says, so the user can see and correct it, while the port in
  // use falls back to 49123 because 70000 exceeds 65535.
  EXPECT_EQ(big.stats_port_text, "70000");
  EXPECT_EQ(big.stats_port, 49123);
  EXPECT_EQ(shell::stats_api_file_state({"20", "+49200", std::nullopt}).stats_port, 49200);

  for (auto [text, port] : std::vector<std::pair<std::optional<std::string>, int>>{
           {"+65535", 65535}, {"49300", 49300}, {"65536", 49124}, {"-1", 49124}, {"-0", 49124},
           {"", 49124}, {"+", 49124}, {"abc", 49124}, {std::nullopt, 49124}}) {
    // 65535 is the highest port taken, with or without a plus. Anything with a minus is refused,
    // even "-0", and each refusal gives the default 49124.
    EXPECT_EQ(shell::stats_web_port(text), port) << text.value_or("<none>");
  }
}

}  // namespace
}  // namespace vk::desktop
