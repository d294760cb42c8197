// The update service's reply, the version rule and the release-notes rows.
#include <gtest/gtest.h>

#include "desktop/updater.h"
#include "pages/changelog.h"

namespace vk::desktop {
namespace {

TEST(VersionRule, OfferedAgainstRunning) {
  struct Case {
    const char* offered;
    const char* running;
    bool newer;
  };
  const Case cases[] = {
      {"2.2.8", "2.2.7", true},
      {"2.2.7", "2.2.7", false},
      {"2.2.7.0", "2.2.7", false},
      {"2.10", "2.9.9", true},        // pieces compare as numbers
      {"v3.0", "2.2.7", false},       // "v3" is dropped: [0]
      {"v2.3.0", "2.2.7", true},      // [3, 0] against [2, 2, 7]
      {" 2.2.8", "2.2.7", true},      // " 2" is dropped: [2, 8] against [2, 2, 7]
      {"2.3.0-beta", "2.3.0", false},  // [2, 3] equals [2, 3, 0]
      {"2.3.0-beta", "2.2.9", true},
      {"2.02", "2.2", false},
      {"2.2.4294967296", "2.2.7", false},  // too large: dropped, [2, 2] against [2, 2, 7]
      {"2.2.4294967295", "2.2.7", true},
      {"+3", "2.9", true},
      {"", "2.2.7", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(version_is_newer(c.offered, c.running), c.newer) << c.offered << " against " << c.running;
  }
  // The lists are checked directly because a false comparison hides its cause: [0] and [2, 2] both
  // lose to [2, 2, 7].
  EXPECT_EQ(version_parts("v3.0"), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(version_parts("2.3.0-beta"), (std::vector<std::uint32_t>{2, 3}));
  // The empty piece, " 3" and "-4" are all dropped, and the pieces left close up without a gap.
  EXPECT_EQ(version_parts("1..2. 3.-4"), (std::vector<std::uint32_t>{1, 2}));
}

TEST(UpdateReply, MissingOrWrongFieldsFailWithOneText) {
  // Wrong type, empty text, absent key, null and a top-level array share one message. The array
  // holds both names, but as elements, not as keys.
  for (const char* body : {
           R"({"latest_version": 3, "setup_url": "https://x/s"})",
           R"({"latest_version": "", "setup_url": "https://x/s"})",
           R"({"latest_version": "3.0.0"})",
           R"({"latest_version": "3.0.0", "setup_url": null})",
           R"(["latest_version", "setup_url"])",
       }) {
    auto read = read_update_reply(body, "2.2.7");
    ASSERT_FALSE(read) << body;
    EXPECT_EQ(read.error().message, "API response missing latest_version or setup_url") << body;
  }
  // Text that ends inside the object fails earlier, with another message. Only its opening is
  // compared, so the detail after the colon may vary.
  auto broken = read_update_reply("{\"latest_version\": ", "2.2.7");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("Invalid JSON response: ")) << broken.error().message;
}

TEST(UpdateReply, ChangelogComesWithOrWithoutAnOffer) {
  // Equal versions give no offer, yet the changelog is still filled, from the first history entry
  // and not from 2.2.6.
  auto same = read_update_reply(R"({"latest_version": "2.2.7", "setup_url": " s ",
      "changelog_history": [{"version": "2.2.7", "changelog": "[Fixed] x", "release_date": 5},
                            {"version": "2.2.6"}]})",
                                "2.2.7");
  ASSERT_TRUE(same) << same.error().message;
  EXPECT_FALSE(same->update);
  ASSERT_TRUE(same->changelog);
  EXPECT_EQ(same->changelog->version, "2.2.7");
  EXPECT_EQ(same->changelog->changelog, "[Fixed] x");
  EXPECT_EQ(same->changelog->release_date, "") << "a date that is not text reads as empty";

  // 2.10.0 is newer because 10 exceeds 2 in the second piece. Without a history key the reply
  // still succeeds, with no changelog.
  auto newer = read_update_reply(R"({"latest_version": "2.10.0", "setup_url": " s "})", "2.2.7");
  ASSERT_TRUE(newer);
  ASSERT_TRUE(newer->update);
  EXPECT_EQ(newer->update->version, "2.10.0");
  EXPECT_EQ(newer->update->setup_url, " s ") << "kept as received";
  EXPECT_FALSE(newer->changelog);

  // An empty or wrongly typed history only leaves the changelog out; it must not fail the whole
  // reply.
  for (const char* history : {"[]", "{}", "\"x\""}) {
    std::string body = std::string(R"({"latest_version": "1", "setup_url": "s", "changelog_history": )") + history + "}";
    auto read = read_update_reply(body, "2.2.7");
    ASSERT_TRUE(read) << history;
    EXPECT_FALSE(read->changelog) << history;
  }
  // A first entry that is no object still yields a changelog, with empty fields, unlike the empty
  // array above.
  auto not_object = read_update_reply(R"({"latest_version": "1", "setup_url": "s", "changelog_history": [7]})", "2");
  ASSERT_TRUE(not_object && not_object->changelog);
  EXPECT_EQ(not_object->changelog->version, "");
}

}  // namespace
}  // namespace vk::desktop

namespace vk::pages {
namespace {

TEST(ChangelogRows, TagsBlankLinesAndLineEnds) {
  using T = ChangelogTag;
  auto rows = changelog_rows(
      "[Fixed]: Crash on start\r\n"
      "[fixed] x\n"
      "   \r\n"
      "[Added]\n"
      "\n"
      "  [Removed] :: old menu  \n"
      "Plain line\r\n"
      "[Added]x[Fixed] y");
  // Eight lines give six rows: the two blank ones vanish, while a bare "[Added]" stays as a row
  // with empty text. Tags match by exact case and only at the start of the trimmed line, so the
  // later "[Fixed]" remains text.
  std::vector<ChangelogRow> want = {
      {T::fixed, "Crash on start"}, {T::none, "[fixed] x"},  {T::added, ""},
      {T::removed, "old menu"},     {T::none, "Plain line"}, {T::added, "x[Fixed] y"},
  };
  EXPECT_EQ(rows, want);
  EXPECT_TRUE(changelog_rows("").empty());
}

}  // namespace
}  // namespace vk::pages
