// Plugin HTTP requests against loopback servers: what reaches the server,
// and the one result event each call posts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lua_api/http.h"
#include "plugins/manager.h"
#include "support/loopback_server.h"
#include "support/plugin_harness.h"
#include "utils/text.h"

namespace vk::lua_api {
namespace {

using test::HttpReply;
using test::HttpRequestSeen;
using test::LoopbackHttpServer;
using test::PluginHarness;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the Lua as the plugin's on_load.
void run_plugin(PluginHarness& h, const std::string& lua) {
  // The slug "t" comes back in each reply, and the name "T" is the prefix of the plugin's console
  // lines. The requests start while the plugin loads, so servers and files must be ready before
  // this call.
  h.add_plugin("t", "{ on_load = function()\n" + lua + "\nend }", "T");
  h.load({"t"});
  // ASSERT works only in a function returning void, and a failure leaves this helper, not the test
  // that called it.
  ASSERT_TRUE(plugins::find_plugin(h.manager, "t")->enabled) << "the plugin did not start";
}

// Every event but console lines until `count` have come (or time runs out);
// console lines go to `lines`.
std::vector<events::AppEvent> results(PluginHarness& h, size_t count, std::vector<std::string>* lines = nullptr) {
  std::vector<events::AppEvent> out;
  // The outcome of the wait is not returned. After a timeout the caller gets whatever has arrived,
  // and its own checks on sizes and contents report what is missing.
  test::eventually([&] {
    for (auto& e : h.events()) {
      if (auto* log = std::get_if<ev::Log>(&e)) {
        if (lines != nullptr) lines->push_back(log->text);
      } else {
        // Events are moved out and gathered across polls, because results of parallel requests can
        // arrive in different batches.
        out.push_back(std::move(e));
      }
    }
    // One batch may bring more than `count` events. They are all kept, so a caller can still check
    // for extra ones through the size.
    return out.size() >= count;
  });
  return out;
}

template <class Event>
std::map<std::string, Event> by_request(const std::vector<events::AppEvent>& all) {
  // Requests finish in no fixed order, so tests look results up by id. `emplace` keeps the first
  // event of an id and ignores later ones; events of other types are skipped.
  std::map<std::string, Event> out;
  for (const auto& e : all) {
    if (auto* r = std::get_if<Event>(&e)) out.emplace(r->req_id, *r);
  }
  return out;
}

std::string text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The results that carry one text: a body, downloaded bytes or a location.
struct Reply {
  std::string slug;
  // Stays 0 when no HTTP answer was received, as with a refused connection, an unreadable upload
  // file or a bad header.
  uint16_t status = 0;
  std::string text;
};
using Kind = ev::HttpReplyKind;

// Filtering by kind keeps the families of calls apart: a redirect lookup, a plain response, a
// download and an upload each post the same event type with a different `kind`.
std::map<std::string, Reply> replies(const std::vector<events::AppEvent>& all, Kind kind) {
  std::map<std::string, Reply> out;
  for (const auto& e : all) {
    if (auto* r = std::get_if<ev::PluginHttpReply>(&e); r && r->kind == kind) {
      out.emplace(r->req_id, Reply{r->slug, r->status, r->text});
    }
  }
  return out;
}

TEST(PluginHttp, MethodsBodiesAndHeadersAsSent) {
  // The server echoes the method and body it received, so each result shows what was really sent:
  // a POST of a=1 comes back as "POST a=1".
  LoopbackHttpServer server([](const HttpRequestSeen& r) { return HttpReply{200, r.method + " " + r.body}; });
  PluginHarness h;
  std::string url = server.base_url();
  run_plugin(h, "local u = '" + url +
                    "'\n"
                    "vostel.http_request_async('patch', 'patch', u .. '/patch')\n"
                    "vostel.http_request_async('head', 'Head', u .. '/head')\n"
                    "vostel.http_request_async('trace', 'trace', u .. '/trace')\n"
                    "vostel.http_request_async('delete', 'delete', u .. '/delete')\n"
                    "vostel.http_request_async('get-body', 'GET', u .. '/get-body', 'payload')\n"
                    "vostel.http_post_async(7, u .. '/post', 'a=1', {['Content-Type'] = 'text/plain', ['X-N'] = 5})\n"
                    "vostel.http_put_async('put', u .. '/put', '{}')\n"
                    "vostel.http_download_async('own', u .. '/own', {['user-agent'] = 'mine', Accept = 'text/html', "
                    "['X-Empty'] = ''})\n");
  // Eight calls give eight events: five full results from `http_request_async`, two plain
  // responses and one download. The download is checked further down through the headers the
  // server saw.
  auto all = results(h, 8);
  auto full = by_request<ev::PluginHttpResult>(all);
  auto plain = replies(all, Kind::response);
  ASSERT_EQ(full.size(), 5u);
  ASSERT_EQ(plain.size(), 2u);
  // Methods are accepted in any case and sent in capitals. HEAD and TRACE are not passed on but go
  // out as GET. The space at the end is the separator before an empty body.
  EXPECT_EQ(text(full["patch"].body), "PATCH ");
  EXPECT_EQ(text(full["head"].body), "GET ");
  EXPECT_EQ(text(full["trace"].body), "GET ");
  EXPECT_EQ(text(full["delete"].body), "DELETE ");
  // A body is sent along even with GET.
  EXPECT_EQ(text(full["get-body"].body), "GET payload");
  EXPECT_EQ(full["get-body"].status, 200);
  // The id was given as the Lua number 7 and comes back as the string "7".
  EXPECT_EQ(plain["7"].text, "POST a=1");
  EXPECT_EQ(plain["7"].slug, "t");
  EXPECT_EQ(plain["put"].text, "PUT {}");

  // All results are in by now, so every request has been recorded and the loop sees all eight.
  for (const auto& seen : server.requests()) {
    if (seen.target == "/own") {
      EXPECT_EQ(seen.header("User-Agent"), "mine") << "a plugin's header replaces the default";
      EXPECT_EQ(seen.header("Accept"), "text/html");
      // An absent header would be an empty optional, which is not equal to "". This shows that a
      // header with an empty value is sent, not dropped.
      EXPECT_EQ(seen.header("X-Empty"), "");
      // The plugin wrote the name in lower case, so replacing the default has to ignore case.
      // Otherwise two User-Agent headers would go out.
      EXPECT_EQ(std::count_if(seen.headers.begin(), seen.headers.end(),
                              [](const auto& h) { return text::iequals_ascii(h.first, "User-Agent"); }),
                1);
      // This request sets its own User-Agent and Accept, so the checks of the defaults below do
      // not apply to it.
      continue;
    }
    EXPECT_EQ(seen.header("User-Agent"),
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
              "Safari/537.36");
    EXPECT_EQ(seen.header("Accept"), "*/*");
    EXPECT_FALSE(seen.header("X-App-Token")) << "not the request host";
    if (seen.target == "/post") {
      EXPECT_EQ(seen.header("Content-Type"), "text/plain");
      // Header values may be Lua numbers; 5 is sent as the text "5".
      EXPECT_EQ(seen.header("X-N"), "5");
    } else {
      // This covers /put and /get-body as well, which do carry a body but were given no type by
      // the plugin.
      EXPECT_FALSE(seen.header("Content-Type")) << seen.target << ": no body type of our own";
    }
  }
}

TEST(PluginHttp, RedirectsAndLocations) {
  LoopbackHttpServer server([](const HttpRequestSeen& r) {
    // The target is relative. The no-redirect call reports it as written, "/final", without
    // joining it to the server's address.
    if (r.target == "/moved") return HttpReply{302, "", std::nullopt, {{"Location", "/final"}}};
    // The reply is spelled out in full so that Location can hold bytes outside ASCII. The expected
    // result is status 302 with an empty location.
    if (r.target == "/odd")
      return HttpReply{.raw = "HTTP/1.1 302 Found\r\nLocation: /caf\xc3\xa9\r\nContent-Length: 0\r\n\r\n"};
    return HttpReply{200, "final page"};
  });
  PluginHarness h;
  std::string url = server.base_url();
  // Nothing listens on this port, so the connection itself fails and no HTTP status exists.
  std::string closed = "http://127.0.0.1:" + std::to_string(test::unused_loopback_port());
  // The id 'closed' is used twice. The two calls post different event types, so their results
  // cannot be mixed up.
  run_plugin(h, "vostel.http_get_no_redirect_async('plain', '" + url +
                    "/moved')\n"
                    "vostel.http_get_no_redirect_async('odd', '" +
                    url +
                    "/odd')\n"
                    "vostel.http_get_no_redirect_async('closed', '" +
                    closed +
                    "/x')\n"
                    "vostel.http_get_async('follow', '" +
                    url +
                    "/moved')\n"
                    "vostel.http_download_async('download', '" +
                    url +
                    "/moved')\n"
                    "vostel.http_request_async('closed', 'GET', '" +
                    closed + "/x')\n");
  auto all = results(h, 6);
  auto redirects = replies(all, Kind::redirect);
  EXPECT_EQ(redirects["plain"].status, 302);
  EXPECT_EQ(redirects["plain"].text, "/final");
  EXPECT_EQ(redirects["odd"].status, 302);
  EXPECT_EQ(redirects["odd"].text, "");
  EXPECT_EQ(redirects["closed"].status, 0);
  EXPECT_EQ(redirects["closed"].text, "");
  auto followed = replies(all, Kind::response);
  // The plain GET follows the redirect and reports the final page's status, not the 302 on the
  // way. The download follows it too.
  EXPECT_EQ(followed["follow"].status, 200);
  EXPECT_EQ(followed["follow"].text, "final page");
  auto downloads = replies(all, Kind::download);
  EXPECT_EQ(downloads["download"].text, "final page");
  auto failed = by_request<ev::PluginHttpResult>(all);
  EXPECT_EQ(failed["closed"].status, 0);
  // The first letter is left out so that both "Connect" and "connect" match in the transport's
  // error text.
  EXPECT_THAT(text(failed["closed"].body), HasSubstr("onnect"));
  EXPECT_EQ(failed["closed"].headers, "{}");
}

TEST(PluginHttp, ResponseHeadersAndCharsets) {
  LoopbackHttpServer server([](const HttpRequestSeen& r) {
    // One reply collects the awkward cases: a name repeated in different case, a tab inside a
    // value, bytes outside ASCII, and characters that JSON must escape.
    if (r.target == "/cookies") {
      return HttpReply{.raw =
                           "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nX-Tab: a\tb\r\nset-cookie: b=2\r\n"
                           "X-Bin: caf\xc3\xa9\r\nX-Quote: \"q\"\\\r\nContent-Length: 2\r\n\r\nok"};
    }
    if (r.target == "/bare") return HttpReply{.raw = "HTTP/1.1 204 No Content\r\n\r\n"};
    if (r.target == "/latin1")
      return HttpReply{200, "caf\xe9", std::nullopt, {{"Content-Type", "text/plain; charset=ISO-8859-1"}}};
    return HttpReply{200, "bad \xff", std::nullopt, {{"Content-Type", "text/plain; charset=no-such-charset"}}};
  });
  PluginHarness h;
  std::string url = server.base_url();
  run_plugin(h, "vostel.http_request_async('cookies', 'GET', '" + url +
                    "/cookies')\n"
                    "vostel.http_request_async('bare', 'GET', '" +
                    url +
                    "/bare')\n"
                    "vostel.http_get_async('latin1', '" +
                    url +
                    "/latin1')\n"
                    "vostel.http_get_async('unknown', '" +
                    url + "/unknown')\n");
  auto all = results(h, 4);
  auto full = by_request<ev::PluginHttpResult>(all);
  // Names are put in lower case and keep their order of arrival. The second cookie replaces the
  // first but stays in its place at the front, so only b=2 is left. X-Bin is missing because its
  // value is not ASCII, though it is valid UTF-8.
  EXPECT_EQ(full["cookies"].headers, R"({"set-cookie":"b=2","x-tab":"a\tb","x-quote":"\"q\"\\","content-length":"2"})");
  EXPECT_EQ(text(full["cookies"].body), "ok");
  EXPECT_EQ(full["bare"].status, 204);
  // An answer without headers still gives a JSON object, so a plugin can decode it without a
  // special case.
  EXPECT_EQ(full["bare"].headers, "{}");
  auto plain = replies(all, Kind::response);
  // The declared charset is honoured: the single Latin-1 byte E9 becomes the UTF-8 pair C3 A9.
  EXPECT_EQ(plain["latin1"].text, "caf\xc3\xa9");
  // An unknown charset does not fail the request. The byte FF, which is never valid in UTF-8, is
  // replaced by U+FFFD, written EF BF BD.
  EXPECT_EQ(plain["unknown"].text, "bad \xef\xbf\xbd");
}

TEST(PluginHttp, MultipartFormsAndFilesReadFirst) {
  // Echoing the body puts the exact multipart text into the upload reply, where the parts can be
  // checked.
  LoopbackHttpServer server([](const HttpRequestSeen& r) { return HttpReply{200, r.body}; });
  PluginHarness h;
  test::write_file(h.data_dir() / "note.txt", "file text");
  std::string url = server.base_url();
  std::string note = (h.data_dir() / "note.txt").string();
  std::string missing = (h.data_dir() / "missing.png").string();
  run_plugin(h, "vostel.http_multipart_post_async('form', '" + url + "/form', {name = 'Ann'}, {doc = '" + note +
                    "'})\n"
                    "vostel.http_multipart_post_async('empty', '" +
                    url + "/empty')\n");
  auto all = results(h, 2);
  auto uploads = replies(all, Kind::upload);
  EXPECT_EQ(uploads["form"].status, 200);
  EXPECT_THAT(uploads["form"].text, HasSubstr("Content-Disposition: form-data; name=\"name\"\r\n\r\nAnn\r\n"));
  // Only the last component of the path is sent as the file name, so the plugin's directory does
  // not reach the server.
  EXPECT_THAT(uploads["form"].text,
              HasSubstr("Content-Disposition: form-data; name=\"doc\"; filename=\"note.txt\"\r\nContent-Type: "
                        "text/plain\r\n\r\nfile text\r\n"));
  // Fields come before files in the body.
  EXPECT_LT(uploads["form"].text.find("name=\"name\""), uploads["form"].text.find("name=\"doc\""));
  // With neither fields nor files the call still sends a multipart POST, and the loop below checks
  // its Content-Type as well.
  EXPECT_EQ(uploads["empty"].status, 200);
  for (const auto& seen : server.requests()) {
    EXPECT_EQ(seen.method, "POST");
    EXPECT_THAT(seen.header("Content-Type").value_or(""), StartsWith("multipart/form-data; boundary="));
  }

  // Taken after the first two uploads have been answered, so that any request from the next plugin
  // would change the count.
  size_t before = server.request_count();
  PluginHarness h2;
  // One file is readable and the other is not. Files are read before anything is sent, so a single
  // failure stops the whole upload instead of leaving out one part.
  run_plugin(h2, "vostel.http_multipart_post_async('missing', '" + url + "/form', nil, {a = '" + note + "', b = '" +
                     missing + "'})\n");
  auto failed = replies(results(h2, 1), Kind::upload);
  EXPECT_EQ(failed["missing"].status, 0);
  EXPECT_EQ(failed["missing"].text, "failed to read file '" + missing + "': No such file or directory");
  EXPECT_EQ(server.request_count(), before) << "nothing is sent";
}

TEST(PluginHttp, BadHeadersAreRefused) {
  LoopbackHttpServer server([](const HttpRequestSeen&) { return HttpReply{200, "seen"}; });
  PluginHarness h;
  std::string url = server.base_url();
  std::vector<std::string> lines;
  // Bad input is reported in two ways. A header name or value that HTTP does not allow gives a
  // result event with status 0. A value that cannot be converted from Lua raises an error, which
  // pcall catches and the plugin logs. The doubled backslashes leave the escapes for Lua to
  // interpret.
  run_plugin(h, "vostel.http_request_async('crlf', 'GET', '" + url +
                    "', nil, {['X-A'] = 'v\\r\\nX-Injected: 1'})\n"
                    "vostel.http_get_async('name', '" +
                    url +
                    "', {['Bad Name'] = 'v'})\n"
                    "vostel.log(select(2, pcall(vostel.http_get_async, 'bool', '" +
                    url +
                    "', {['X-B'] = true})))\n"
                    "vostel.log(select(2, pcall(vostel.http_get_async, 'table', '" +
                    url +
                    "', 5)))\n"
                    "vostel.log(select(2, pcall(vostel.http_post_async, 'bytes', '" +
                    url + "', '\\xff')))\n");
  // Only the first two calls post a result; the other three raise before a request exists.
  auto all = results(h, 2, &lines);
  auto full = by_request<ev::PluginHttpResult>(all);
  EXPECT_EQ(full["crlf"].status, 0);
  // The message names the header but does not repeat its value.
  EXPECT_EQ(text(full["crlf"].body), "invalid value of HTTP header 'X-A'");
  auto plain = replies(all, Kind::response);
  EXPECT_EQ(plain["name"].status, 0);
  EXPECT_EQ(plain["name"].text, "invalid HTTP header name");
  EXPECT_EQ(server.request_count(), 0u);
  // ElementsAre demands exactly these lines in this order. The argument number is the position in
  // the call: headers are third for a GET, and so is the body for a POST.
  EXPECT_THAT(lines,
              ::testing::ElementsAre(
                  "[T] bad argument #3: error converting Lua boolean to string (expected string or number) in table",
                  "[T] bad argument #3: error converting Lua number to table (expected table)",
                  "[T] bad argument #3: error converting Lua string to string (invalid UTF-8)"));
  EXPECT_EQ(all.size(), 2u) << "a refused call starts nothing";
}

TEST(RequestHost, OnlyTheExactHttpsPrefixGetsTheToken) {
  test::ScopedEnv base("VOSTEL_API_BASE", "https://api.vostel.test");
  // The base must be followed by a slash, which is what keeps "api.vostel.test.example" and
  // "api.vostel.testing" out. The comparison is plain text: capitals in the host or an explicit
  // :443 fail to match even though they name the same server.
  struct Case {
    const char* url;
    bool token;
  } cases[] = {
      {"https://api.vostel.test/v1/x", true},       {"https://api.vostel.test/", true},
      {"http://api.vostel.test/v1/x", false},       {"https://API.vostel.test/v1/x", false},
      {"https://api.vostel.test:443/v1/x", false},  {"https://api.vostel.test", false},
      {"https://api.vostel.test.example/x", false}, {"https://api.vostel.testing/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_request_host_prefix(c.url), c.token) << c.url;
}

// The request host reached over TLS through connect-to, as the real one would be.
class TokenTest : public ::testing::Test {
 protected:
  // Declared first because the bundle variable and both servers use it, so it is also destroyed
  // last.
  test::TestCa ca{{"api.vostel.test"}};
  test::ScopedEnv base{"VOSTEL_API_BASE", "https://api.vostel.test"};
  test::ScopedEnv bundle{"VOSTEL_CA_BUNDLE", ca.ca_file()};
  // Declared before `host`, whose handler asks for this server's port when a request for /away
  // arrives.
  LoopbackHttpServer other{[](const HttpRequestSeen&) { return HttpReply{200, "other"}; }, &ca};
  LoopbackHttpServer host{
      [this](const HttpRequestSeen& r) {
        // The target has the same host name and scheme but another port, which makes it a
        // different origin. The redirect of /here stays on the same one.
        if (r.target == "/away") {
          return HttpReply{307,
                           "",
                           std::nullopt,
                           {{"Location", "https://api.vostel.test:" + std::to_string(other.port()) + "/landed"}}};
        }
        if (r.target == "/here") return HttpReply{307, "", std::nullopt, {{"Location", "/landed"}}};
        return HttpReply{200, "host"};
      },
      &ca};

  void SetUp() override {
    // Each entry reads host:port:connect-host:connect-port. A URL without a port means 443 and
    // ends up at `host`, while the redirect's explicit port leads to `other`. The certificate is
    // still checked against the name in the URL. This has to wait for SetUp because the ports are
    // known only once the servers run.
    set_plugin_http_connect_to(
        {"api.vostel.test:443:127.0.0.1:" + std::to_string(host.port()),
         "api.vostel.test:" + std::to_string(other.port()) + ":127.0.0.1:" + std::to_string(other.port())});
  }
  // The setting lives outside the fixture, so it is cleared to keep later tests from being sent to
  // servers that are gone.
  void TearDown() override { set_plugin_http_connect_to({}); }
};

TEST_F(TokenTest, SentOnceToTheRequestHostAndNeverAcrossARedirect) {
  test::ScopedEnv key("VOSTEL_REQUEST_KEY", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
  PluginHarness h;
  run_plugin(h,
             "vostel.http_request_async('direct', 'GET', 'https://api.vostel.test/direct')\n"
             "vostel.http_request_async('here', 'POST', 'https://api.vostel.test/here', 'x')\n"
             "vostel.http_request_async('away', 'GET', 'https://api.vostel.test/away')\n"
             "vostel.http_get_async('plain', 'https://api.vostel.test/plain')\n");
  // Four events are awaited, but `http_get_async` posts another type, so this map holds three.
  auto full = by_request<ev::PluginHttpResult>(results(h, 4));
  EXPECT_EQ(full["direct"].status, 200);
  EXPECT_EQ(text(full["away"].body), "other");
  EXPECT_EQ(text(full["here"].body), "host");

  std::map<std::string, int> tokens;
  // Counting instead of testing for presence also catches a token sent twice, which would give 2.
  // Adding 0 for other headers still creates an entry for the request.
  for (const auto& seen : host.requests()) {
    for (const auto& [name, value] : seen.headers) tokens[seen.method + " " + seen.target] += name == "X-App-Token";
  }
  EXPECT_EQ(tokens["GET /direct"], 1);
  EXPECT_EQ(tokens["POST /here"], 1);
  EXPECT_EQ(tokens["POST /landed"], 1) << "a 307 on the same host keeps the method and the token";
  EXPECT_EQ(tokens["GET /away"], 1);
  EXPECT_EQ(tokens["GET /plain"], 0) << "only http_request_async adds it";
  // Must hold before the first request is indexed below.
  ASSERT_EQ(other.request_count(), 1u);
  EXPECT_FALSE(other.requests()[0].header("X-App-Token")) << "another port is another origin";
}

TEST_F(TokenTest, MissingKeySendsNothing) {
  // Removes the variable for this test even if the surrounding environment sets it.
  test::ScopedEnv key("VOSTEL_REQUEST_KEY", std::nullopt);
  PluginHarness h;
  run_plugin(h, "vostel.http_request_async('nokey', 'GET', 'https://api.vostel.test/x')\n");
  auto full = by_request<ev::PluginHttpResult>(results(h, 1));
  EXPECT_EQ(full["nokey"].status, 0);
  EXPECT_EQ(text(full["nokey"].body), "request key is missing");
  // No request was attempted, so the headers are an empty string here, unlike the "{}" of a
  // connection that failed.
  EXPECT_EQ(full["nokey"].headers, "");
  EXPECT_EQ(host.request_count(), 0u);
}

}  // namespace
}  // namespace vk::lua_api
