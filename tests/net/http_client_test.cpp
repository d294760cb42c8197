// The HTTP client's own redirect loop: the method rules, the limit, and
// secret headers that stay on the first URL's scheme, host and port.
#include "net/http_client.h"

#include <gtest/gtest.h>

#include "support/loopback_server.h"

namespace vk::http {
namespace {

using test::HttpReply;
using test::HttpRequestSeen;
using test::LoopbackHttpServer;

// Builds an answer with an empty body whose Location may be a path or a full URL; the tests below
// use both.
HttpReply redirect(int status, std::string location) {
  return HttpReply{status, "", std::nullopt, {{"Location", std::move(location)}}};
}

// A missing port equals the scheme's own, 443 for https and 80 for http, and the case of the host
// does not matter. A longer host that merely begins the same differs, and so does a name after
// "user@". A relative text has no origin, so it matches nothing.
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
  // One chain with both kinds of redirect: 307 must repeat the request as it was, and 303 must
  // turn it into a GET.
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
  // Headers given here are bound to the first URL's origin, while those in headers go along to any
  // host.
  request.origin_headers = {{"X-App-Token", "secret"}};
  auto response = http_request(request);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "done");
  auto seen = server.requests();
  // The requests to /start, /second and /third, in that order, so index 1 shows the effect of the
  // 307 and index 2 that of the 303.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].body, "{\"a\":1}");
  EXPECT_EQ(seen[2].method, "GET");
  EXPECT_EQ(seen[2].body, "");
  for (const auto& s : seen) EXPECT_EQ(s.header("X-App-Token"), "secret") << s.target;
}

TEST(HttpRedirects, MethodsAndBodiesByStatus) {
  LoopbackHttpServer server([](const HttpRequestSeen& r) {
    // The status is part of the path: "/r302" without its first two characters is 302.
    if (r.target.starts_with("/r")) return redirect(std::stoi(r.target.substr(2)), "/end");
    // Echoes what arrived at the end of the chain. "GET " with nothing after the blank means that
    // the body was dropped.
    return HttpReply{200, r.method + " " + r.body};
  });
  // 301 and 302 turn only a POST into a GET, so a PUT keeps its method and body through a 302. 303
  // gives a GET for each method listed, and 307 and 308 change nothing.
  struct Case {
    const char* method;
    int status;
    const char* seen;  // at the end of the chain
  } cases[] = {
      {"POST", 301, "GET "},   {"POST", 302, "GET "},     {"POST", 303, "GET "}, {"POST", 307, "POST b"},
      {"POST", 308, "POST b"}, {"PUT", 302, "PUT b"},     {"PUT", 303, "GET "},  {"DELETE", 303, "GET "},
      {"GET", 303, "GET "},    {"PATCH", 307, "PATCH b"},
  };
  for (const auto& c : cases) {
    Request r;
    r.method = c.method;
    r.url = server.base_url() + "/r" + std::to_string(c.status);
    r.body = "b";
    auto response = http_request(r);
    ASSERT_TRUE(response) << c.status << ": " << response.error().message;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, c.seen) << c.method << " " << c.status;
  }
  // With following switched off, the redirect itself is the answer and counts as a success. Its
  // header is found although the name is written in another case than the server sent.
  Request off;
  off.url = server.base_url() + "/r302";
  off.follow_redirects = false;
  auto response = http_request(off);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 302);
  EXPECT_EQ(response->header("location"), "/end");
}

TEST(HttpRedirects, TenAreFollowedAnEleventhFails) {
  LoopbackHttpServer server([](const HttpRequestSeen& r) {
    // The path counts down: "/10" sends the client to "/9" and so on to "/0", which makes ten
    // redirects and eleven requests.
    int n = std::stoi(r.target.substr(1));
    return n == 0 ? HttpReply{200, "arrived"} : redirect(302, "/" + std::to_string(n - 1));
  });
  Request ten;
  ten.url = server.base_url() + "/10";
  auto arrived = http_request(ten);
  ASSERT_TRUE(arrived);
  EXPECT_EQ(arrived->body, "arrived");
  Request eleven;
  eleven.url = server.base_url() + "/11";
  auto failed = http_request(eleven);
  // One redirect too many gives an error, not the last 302 as a response.
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Maximum (10) redirects followed");
}

TEST(HttpRedirects, SecretHeadersStayBehindOnceAwayFromTheFirstOrigin) {
  // Sends the client wherever X-Back says. This server is made first and so cannot know the other
  // one's address.
  LoopbackHttpServer other([](const HttpRequestSeen& r) {
    if (r.target == "/bounce") return redirect(302, r.header("X-Back").value_or(""));
    return HttpReply{200, "other"};
  });
  // "/away" ends on the other server. "/back" goes there too, but returns from it to "/home" on
  // this one.
  LoopbackHttpServer first([&](const HttpRequestSeen& r) {
    if (r.target == "/away") return redirect(302, other.base_url() + "/end");
    if (r.target == "/back") return redirect(302, other.base_url() + "/bounce");
    return HttpReply{200, "first"};
  });
  for (const char* path : {"/away", "/back"}) {
    Request r;
    r.url = first.base_url() + path;
    r.origin_headers = {{"X-App-Token", "secret"}};
    // X-Back has to be a plain header: as an origin header it would not reach the other server,
    // and the bounce would have no target.
    r.headers = {{"X-Plain", "p"}, {"X-Back", first.base_url() + "/home"}};
    ASSERT_TRUE(http_request(r));
  }
  // Requests made before the first hop away carry the token. The one to "/home" does not, although
  // it has the first origin again.
  for (const auto& seen : first.requests()) {
    if (seen.target == "/home") {
      EXPECT_FALSE(seen.header("X-App-Token")) << "coming back does not bring it back";
    } else {
      EXPECT_EQ(seen.header("X-App-Token"), "secret") << seen.target;
    }
  }
  // One visit for each of the two paths. Without this count, the loop below would also pass on an
  // empty list.
  ASSERT_EQ(other.request_count(), 2u);
  for (const auto& seen : other.requests()) {
    EXPECT_FALSE(seen.header("X-App-Token")) << seen.target;
    EXPECT_EQ(seen.header("X-Plain"), "p");
  }
}

TEST(HttpHeaders, ALineBreakOrABadNameIsRefusedBeforeSending) {
  LoopbackHttpServer server([](const HttpRequestSeen&) { return HttpReply{200, ""}; });
  // Line breaks in a value, with or without a carriage return, would start a new header line. A
  // name may not be empty or hold a blank or a colon.
  for (auto header : std::vector<std::pair<std::string, std::string>>{
           {"X-A", "v\r\nX-Injected: 1"}, {"X-A", "v\nw"}, {"Bad Name", "v"}, {"", "v"}, {"X:A", "v"}}) {
    Request r;
    r.url = server.base_url();
    r.headers = {header};
    EXPECT_FALSE(http_request(r)) << header.first;
  }
  // The server answers 200 to everything, so this shows that the requests failed before anything
  // was sent.
  EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace vk::http
