#include "net/http_client.h"

#include <gtest/gtest.h>

#include "support/loopback_server.h"

namespace vk::http {
namespace {

TEST(HttpOrigin, SchemeHostAndPort) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b?x=1", true},
      {"https://api.test/a", "https://API.test:443/b", true},
      {"http://api.test/a", "http://api.test:80/", true},
      {"http://api.test/a", "https://api.test/a", false},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8081/a", false},
      {"https://api.test/a", "https://api.test.evil/a", false},
      {"https://api.test/a", "https://user@other.test/a", false},
      {"https://api.test/a", "/relative", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_origin(c.a, c.b), c.same) << c.a << " " << c.b;
}

// Redirects within the first URL's host keep the token; a 303 goes on as a GET without the body.
TEST(HttpRequest, RedirectsKeepTheTokenAtHomeAndFollowTheMethodRules) {
  test::LoopbackHttpServer server([](const test::HttpRequestSeen& seen) -> test::HttpReply {
    if (seen.target == "/start") return {307, "", std::nullopt, {{"Location", "/second"}}};
    if (seen.target == "/second") return {303, "", std::nullopt, {{"Location", "/third"}}};
    return {200, "done"};
  });
  Request request;
  request.url = server.base_url() + "/start";
  request.method = "POST";
  request.body = "{\"a\":1}";
  request.headers = {{"Content-Type", "application/json"}};
  request.origin_headers = {{"X-App-Token", "secret"}};
  auto response = http_request(request);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "done");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].body, "{\"a\":1}");
  EXPECT_EQ(seen[2].method, "GET");
  EXPECT_EQ(seen[2].body, "");
  for (const auto& s : seen) EXPECT_EQ(s.header("X-App-Token"), "secret") << s.target;
}

}  // namespace
}  // namespace vk::http
