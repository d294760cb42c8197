/*
 * Drives the profile client against an HTTP server on loopback and judges it by what reaches that
 * server and what stays in the client's cache. Each ProfileService points the environment settings
 * at its own server, so fetches made while it exists go there. Comparing request counts before and
 * after a repeated call shows whether the cache answered. Failures come in two forms: refused
 * input is an error of the outer Result, while a failed request is a ProfileResult whose error
 * member is set.
 */
#include "tracker/client.h"

#include <gtest/gtest.h>

#include "support/loopback_server.h"
#include "support/test_support.h"
#include "tracker/app_token.h"

namespace vk::tracker {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kKey = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// A profile service on loopback; the reply is chosen per test.
struct ProfileService {
  test::HttpReply reply{200, R"({"display_name": "Ann", "ranks": {"11": {"mmr": 1000}}})"};
  // The handler captures this and copies reply when a request arrives, so a test can change reply
  // between fetches. Member order matters here: reply exists before the server that returns it,
  // and the server before base, which needs its URL.
  test::LoopbackHttpServer server{[this](const test::HttpRequestSeen&) { return reply; }};
  test::ScopedEnv base{"VOSTEL_API_BASE", server.base_url()};
  test::ScopedEnv key{"VOSTEL_REQUEST_KEY", std::string(kKey)};
  TrackerClient client = profile_cache_new();

  // Needs at least one request to have arrived, since back() on an empty list is undefined.
  std::string last_target() const { return server.requests().back().target; }
};

TEST(ProfileClient, RequestPathAndHeaders) {
  ProfileService svc;
  auto before = std::chrono::system_clock::now();
  // The blanks and the capital are there to be normalised: the path below and the cache key both
  // use steam and 765.
  ProfileResult r = fetch_profile(svc.client, " Steam ", " 765 ").value();
  auto after = std::chrono::system_clock::now();
  EXPECT_EQ(r.display_name, "Ann");
  EXPECT_EQ(r.primary_id, "steam|765|0");
  EXPECT_EQ(r.ranks.at(11).mmr, 1000);

  ASSERT_EQ(svc.server.request_count(), 1u);
  test::HttpRequestSeen req = svc.server.requests()[0];
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.target, "/player/steam/765");
  auto token = *req.header("X-App-Token");
  // Turns a clock reading into the whole Unix seconds that app_token_at takes. The token must fit
  // the time just before or just after the fetch, as a step may change in between.
  auto at = [](auto t) { return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count(); };
  EXPECT_TRUE(token == app_token_at(kKey, at(before)).value() || token == app_token_at(kKey, at(after)).value());
  EXPECT_EQ(req.header("Accept"), "application/json");
  EXPECT_EQ(req.header("User-Agent"), "Vostel/2.2.7");
  // Our three headers go in this order.
  std::vector<std::string> ours;
  for (const auto& [name, value] : req.headers) {
    // Headers added by the HTTP library are skipped, so only the relative order of these three is
    // compared.
    if (name == "X-App-Token" || name == "Accept" || name == "User-Agent") ours.push_back(name);
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"X-App-Token", "Accept", "User-Agent"}));

  // Kept under steam:765.
  EXPECT_TRUE(profile_cache_get(svc.client.cache, "steam:765"));
  // The tidy spelling finds the entry stored by the untidy one. Equality with r and a request
  // count still at 1 show that it came from the cache.
  EXPECT_EQ(fetch_profile(svc.client, "steam", "765").value(), r);
  EXPECT_EQ(svc.server.request_count(), 1u);
}

TEST(ProfileClient, PathEscapingAndIdNormalising) {
  ProfileService svc;
  fetch_profile(svc.client, "steam", "a é").value();
  // The space becomes %20, and é is escaped byte by byte as its two UTF-8 bytes, C3 and A9.
  EXPECT_EQ(svc.last_target(), "/player/steam/a%20%C3%A9");
  fetch_profile(svc.client, "ps5", "steam|123|0").value();
  // The platform argument decides, with ps5 mapped to psn; from the full id only the middle part,
  // 123, is used and its steam prefix is dropped.
  EXPECT_EQ(svc.last_target(), "/player/psn/123");
  EXPECT_EQ(profile_url_escape("AZaz09-._~/|+%"), "AZaz09-._~%2F%7C%2B%25");
  EXPECT_EQ(normalize_platform_id("  x | 42 | 0 "), "42");
}

TEST(ProfileClient, ServiceFailures) {
  struct Case {
    test::HttpReply reply;
    std::string_view error_prefix;
    bool not_found;
    // True when a second identical fetch is answered without a request. In this table that holds
    // for the not-found answers alone, so other failures are asked again.
    bool kept;
  } cases[] = {
      {{500, "{}"}, "profile service returned HTTP 500", false, false},
      {{404, "{}"}, "NOT_FOUND_404: profile service returned 404", true, true},
      {{200, "{\"a\": 1", 100}, "failed to read profile response: ", false, false},
      {{200, "<html>"}, "invalid profile response: ", false, false},
      {{200, "{\"s\": \"" + std::string(3 << 20, 'x') + "\"}"}, "invalid profile response: ", false, false},
      {{200, R"({"error": "player 404 gone"})"}, "player 404 gone", true, true},
      {{200, "[]"}, "profile service returned an unexpected response", false, false},
  };
  for (const auto& c : cases) {
    ProfileService svc;
    svc.reply = c.reply;
    // value() is right even for failures: the service's errors travel inside the ProfileResult,
    // which still carries the primary id built from the lookup, epic|abc|0.
    ProfileResult r = fetch_profile(svc.client, "epic", "abc").value();
    ASSERT_TRUE(r.error) << c.error_prefix;
    EXPECT_TRUE(r.error->starts_with(c.error_prefix)) << *r.error;
    EXPECT_EQ(r.not_found, c.not_found) << c.error_prefix;
    EXPECT_EQ(r.primary_id, "epic|abc|0");
    fetch_profile(svc.client, "epic", "abc").value();
    EXPECT_EQ(svc.server.request_count(), c.kept ? 1u : 2u) << c.error_prefix;
  }
}

TEST(ProfileClient, NoServiceAndNoKey) {
  {
    test::ScopedEnv base("VOSTEL_API_BASE", "http://127.0.0.1:" + std::to_string(test::unused_loopback_port()));
    test::ScopedEnv key("VOSTEL_REQUEST_KEY", std::string(kKey));
    TrackerClient client = profile_cache_new();
    ProfileResult r = fetch_profile(client, "steam", "1").value();
    EXPECT_TRUE(r.error->starts_with("profile service request failed: ")) << *r.error;
    EXPECT_FALSE(profile_cache_get(client.cache, "steam:1"));
  }
  ProfileService svc;
  // Overrides the key that svc has set. The client already exists by now, so this also shows that
  // the key is looked up at the time of the fetch.
  test::ScopedEnv no_key("VOSTEL_REQUEST_KEY", std::nullopt);
  ProfileResult r = fetch_profile(svc.client, "steam", "1").value();
  EXPECT_EQ(r.error, "request key is missing");
  EXPECT_EQ(svc.server.request_count(), 0u);
  EXPECT_FALSE(profile_cache_get(svc.client.cache, "steam:1"));
}

TEST(ProfileClient, InputRefusalsSendNothing) {
  ProfileService svc;
  // The fetches run while this array is being built, so the request count at the end covers all of
  // them. An id such as " | |" is not empty as text, but its middle part is blank and it is
  // refused like an empty one.
  struct Case {
    Result<ProfileResult> result;
    std::string_view error;
  } cases[] = {
      {fetch_profile(svc.client, "steam", "   "), "platform id must not be empty"},
      {fetch_profile(svc.client, "amiga", "1"), "Unsupported platform: amiga"},
      {fetch_profile(svc.client, "", "1"), "Unsupported platform: "},
      {refetch_profile(svc.client, "steam", " | |"), "platform id must not be empty"},
      {fetch_profile_by_primary_id(svc.client, "steam|", ""), "Invalid primary_id: steam|"},
      {fetch_profile_by_primary_id(svc.client, "steam| |0", ""), "Invalid primary_id: steam| |0"},
      {fetch_profile_by_primary_id(svc.client, "", ""), "Invalid primary_id: "},
      {fetch_profile_by_primary_id(svc.client, "Steam|Unknown|0", ""), "Invalid primary_id: Steam|Unknown|0"},
      {fetch_profile_by_primary_id(svc.client, "amiga|1|0", ""), "Unsupported platform: amiga"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result.has_value()) << c.error;
    EXPECT_EQ(c.result.error().message, c.error);
  }
  EXPECT_EQ(svc.server.request_count(), 0u);
}

TEST(ProfileClient, LookupByPrimaryId) {
  ProfileService svc;
  // An empty object leaves the result to be filled from the lookup, which is what the checks below
  // read.
  svc.reply.body = "{}";
  ProfileResult r = fetch_profile_by_primary_id(svc.client, "XboxOne| 77 |0", "Bob").value();
  // The platform is lower-cased and the id trimmed for the request and for platform_user_id, while
  // primary_id keeps the text exactly as passed.
  EXPECT_EQ(svc.last_target(), "/player/xboxone/77");
  EXPECT_EQ(r.primary_id, "XboxOne| 77 |0");
  EXPECT_EQ(r.platform_user_id, "77");
  EXPECT_EQ(r.platform_user_handle, "Bob");

  // Keys are the texts as passed, apart from the platform lookups.
  fetch_profile_by_primary_id(svc.client, "steam|1|0", "").value();
  fetch_profile_by_primary_id(svc.client, "Steam|1|0", "").value();
  fetch_profile(svc.client, "steam", "1").value();
  // One request came from the lookup above and three from these calls: steam|1|0, Steam|1|0 and
  // steam:1 are separate keys although they name the same player. Repeating Steam|1|0 then adds
  // none.
  EXPECT_EQ(svc.server.request_count(), 4u);
  fetch_profile_by_primary_id(svc.client, "Steam|1|0", "").value();
  EXPECT_EQ(svc.server.request_count(), 4u);
}

TEST(ProfileClient, RefetchAlwaysAsksAndReplaces) {
  ProfileService svc;
  fetch_profile(svc.client, "steam", "5").value();
  svc.reply.body = R"({"display_name": "Newer"})";
  EXPECT_EQ(refetch_profile(svc.client, "Steam", "5").value().display_name, "Newer");
  EXPECT_EQ(svc.server.request_count(), 2u);
  // The refetch was spelled Steam but replaced the entry under steam:5, so a later plain fetch
  // would get the newer name.
  EXPECT_EQ(profile_cache_get(svc.client.cache, "steam:5")->display_name, "Newer");

  fetch_profile_by_primary_id(svc.client, "epic|e|0", "").value();
  svc.reply.body = R"({"display_name": "Latest"})";
  EXPECT_EQ(refetch_profile_by_primary_id(svc.client, "epic|e|0", "").value().display_name, "Latest");
  EXPECT_EQ(svc.server.request_count(), 4u);
}

TEST(ProfileClient, EntriesLiveThreeHundredSeconds) {
  ProfileService svc;
  auto now = std::chrono::steady_clock::time_point(1000s);
  // The cache takes its time from this callback, so entries age only when the test moves now.
  svc.client.cache.now = [&] { return now; };
  fetch_profile(svc.client, "steam", "9").value();
  now += 300s;
  fetch_profile(svc.client, "steam", "9").value();
  EXPECT_EQ(svc.server.request_count(), 1u);  // aged exactly 300 s: still served
  // The limit is inclusive: at 300 s the entry is served, one nanosecond later it is gone.
  now += 1ns;
  EXPECT_FALSE(profile_cache_get(svc.client.cache, "steam:9"));
  fetch_profile(svc.client, "steam", "9").value();
  EXPECT_EQ(svc.server.request_count(), 2u);

  // This entry has its own lifetime of 5 s. After 6 s it has expired, while steam:9, refetched
  // just before, still has most of its 300 s left.
  profile_cache_insert(svc.client.cache, "short", ProfileResult{}, 5s);
  now += 6s;
  EXPECT_FALSE(profile_cache_get(svc.client.cache, "short"));
  EXPECT_TRUE(profile_cache_get(svc.client.cache, "steam:9"));
  profile_cache_clear(svc.client.cache);
  EXPECT_FALSE(profile_cache_get(svc.client.cache, "steam:9"));
}

}  // namespace
}  // namespace vk::tracker
