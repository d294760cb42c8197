// The media filter: which hosts plugin pages may load images and media from,
// by the rule itself and by the blocker patterns the page host is given.
#include "webview/media_filter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

namespace vk::webview {
namespace {

constexpr std::string_view kMaker = "vostel.example";

struct Case {
  std::string uri;
  bool allowed;
};
const Case kCases[] = {
    {"vostel-plugin://x.plugin.vostel/img/a.png", true},
    {"https://x.plugin.vostel", true},
    {"https://plugin.vostel/a.png", false},  // the empty label's host is no plugin's
    {"https://cdn.vostel.example/banner.png", true},
    {"https://vostel.example/banner.png", true},
    {"https://evilvostel.example/a.png", false},  // ends with the letters, not a subdomain
    {"https://vostel.example.evil.test/a.png", false},
    {"https://VOSTEL.EXAMPLE/a.png", false},  // exact, case-sensitive
    {"data:image/png;base64,AAAA", false},
    {"data:,x", false},
    {"https://vostel.example:8443/a.png", true},
    {"http://127.0.0.1:8080/a.png", false},
    {"https://x.plugin.vostel.evil.test/a.png", false},
    {"https://evil.test/x.plugin.vostel/a.png", false},
};

TEST(MediaFilter, AllowsPluginHostsAndTheMakersDomainOnly) {
  for (const Case& c : kCases) EXPECT_EQ(is_allowed_media_host(c.uri, kMaker), c.allowed) << c.uri;
  EXPECT_FALSE(is_allowed_media_host("https://anything.test/a.png", ""));
  EXPECT_TRUE(is_allowed_media_host("https://a.plugin.vostel/a.png", ""));
}

TEST(MediaFilter, BlockerPatternsAgreeWithTheRule) {
  std::vector<std::regex> patterns;
  for (const std::string& p : allowed_media_patterns(kMaker)) patterns.emplace_back(p, std::regex::ECMAScript);
  for (const Case& c : kCases) {
    bool matched = std::any_of(patterns.begin(), patterns.end(),
                               [&](const std::regex& re) { return std::regex_search(c.uri, re); });
    EXPECT_EQ(matched, c.allowed) << c.uri;
  }
  // A dot in the maker's domain is no wildcard.
  std::regex maker(allowed_media_patterns(kMaker)[3]);
  EXPECT_FALSE(std::regex_search(std::string("https://vostelxexample/a.png"), maker));
}

TEST(MediaFilter, RulesBlockImagesAndMediaThenLetTheAllowedPatternsThrough) {
  auto rules = nlohmann::json::parse(media_blocker_rules(kMaker));
  ASSERT_TRUE(rules.is_array());
  ASSERT_EQ(rules.size(), allowed_media_patterns(kMaker).size() + 1);
  EXPECT_EQ(rules[0]["action"]["type"], "block");
  EXPECT_EQ(rules[0]["trigger"]["resource-type"], nlohmann::json({"image", "media"}));
  for (size_t i = 1; i < rules.size(); ++i) {
    EXPECT_EQ(rules[i]["action"]["type"], "ignore-previous-rules");
    EXPECT_EQ(rules[i]["trigger"]["url-filter"], allowed_media_patterns(kMaker)[i - 1]);
    EXPECT_EQ(rules[i]["trigger"]["url-filter-is-case-sensitive"], true);
  }
}

TEST(MediaFilter, UrlHost) {
  EXPECT_EQ(url_host("https://vostel.example:8443/x"), "vostel.example");
  EXPECT_EQ(url_host("https://user@vostel.example"), "vostel.example");
  EXPECT_EQ(url_host("no address"), "");
}

}  // namespace
}  // namespace vk::webview
