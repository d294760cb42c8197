// The notice feed's reply, the rule for a new notice and where a link leads.
#include <gtest/gtest.h>

#include "desktop/notices_feed.h"

namespace vk::desktop {
namespace {

TEST(NoticeReply, OnlyAWellFormedNoticeIsRead) {
  // A null link-text counts as absent, an unknown key is ignored, and the message keeps its outer
  // spaces.
  auto full = read_notification(R"({"id": 6, "message": " Hi ", "link": "/news", "link-text": null, "x": [1]})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->id, 6u);
  EXPECT_EQ(full->message, " Hi ");
  EXPECT_EQ(full->link, "/news");
  EXPECT_FALSE(full->link_text);
  // The largest 64-bit id must arrive exactly; read as a double it would round up to 2^64.
  auto big = read_notification(R"({"id": 18446744073709551615, "message": "m"})");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->id, UINT64_MAX);

  for (const char* body : {
           R"({"message": "m"})",
           R"({"id": -1, "message": "m"})",
           R"({"id": 6.5, "message": "m"})",
           R"({"id": "6", "message": "m"})",
           R"({"id": 18446744073709551616, "message": "m"})",
           R"({"id": 6})",
           R"({"id": 6, "message": null})",
           R"({"id": 6, "message": "m", "link": 3})",
           R"({"id": 6, "message": "m", "link-text": false})",
           R"({"id": 6, "message": "m", "id": 7})",
           R"({"id": 6, "message": "m", "x": {"a": 1, "a": 2}})",
           R"([{"id": 6, "message": "m"}])",
           "not json",
           "",
       }) {
    // One more than the largest id is refused instead of wrapping to 0. A repeated key spoils the
    // reply even inside the otherwise ignored "x".
    EXPECT_FALSE(read_notification(body)) << body;
  }
  // Nesting this deep must end in a refusal and not exhaust the stack of a recursive parser.
  std::string deep(10000, '[');
  EXPECT_FALSE(read_notification(R"({"id": 6, "message": "m", "x": )" + deep));
}

TEST(NoticeReply, NewMeansHigherIdAndText) {
  events::Notification notice{5, "Hello", {}, {}};
  // The id must be strictly higher than the one passed in: 5 against 5 is old, 5 against 4 is new.
  EXPECT_FALSE(notification_is_new(notice, 5));
  EXPECT_TRUE(notification_is_new(notice, 4));
  notice.message = " \n\t\r\n ";
  EXPECT_FALSE(notification_is_new(notice, 4));
}

TEST(NoticeLink, ResolvedAgainstTheEndpoint) {
  struct Case {
    std::optional<std::string> link;
    std::optional<std::string> want;
  };
  // The base has a port and a path to tell two rules apart: "/x" replaces the whole path, while
  // "y" is added below /api/v1.
  const std::string base = "https://svc.example:8443/api/v1";
  const Case cases[] = {
      {"/x", "https://svc.example:8443/x"},
      {"y", "https://svc.example:8443/api/v1/y"},
      {"  news/today?a=1  ", "https://svc.example:8443/api/v1/news/today?a=1"},
      {"HTTPS://other.example/a", "https://other.example/a"},
      {"http://other.example/", "http://other.example/"},
      {"javascript:alert(1)", std::nullopt},
      {"JavaScript:alert(1)", std::nullopt},
      {"mailto:someone@example.com", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    events::Notification notice{6, "m", c.link, {}};
    // Links are trimmed first. A scheme counts in either letter case, but just http and https lead
    // anywhere.
    EXPECT_EQ(notifications_url(notice, base), c.want) << (c.link ? *c.link : "(none)");
  }
}

}  // namespace
}  // namespace vk::desktop
