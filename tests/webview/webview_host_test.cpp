// The program's side of the page host, against a stand-in host process
// (tests/tools/fake_webview_host.cpp) that logs every line it is sent.
#include "webview/webview_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "support/test_support.h"

namespace vk::webview {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class WebViewHostTest : public ::testing::Test {
 protected:
  std::unique_ptr<WebViewHost> open(const std::string& mode, HostLimits limits = {}) {
    test::ScopedEnv mode_env("VK_FAKE_HOST_MODE", mode);
    test::ScopedEnv log_env("VK_FAKE_HOST_LOG", (dir_ / "sent.txt").string());
    return WebViewHost::open_webview_environment(
        HostSetup{VK_FAKE_WEBVIEW_HOST, dir_.path(), "vostel.example", nullptr, limits});
  }

  // The lines the host read, in order.
  std::vector<std::string> sent() {
    std::vector<std::string> lines;
    // The log may not exist yet when a test first looks, which counts as no lines sent.
    std::istringstream in(std::filesystem::exists(dir_ / "sent.txt") ? test::read_file(dir_ / "sent.txt") : "");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> sent_of(const std::string& kind) {
    std::vector<std::string> lines;
    for (auto& line : sent()) {
      // Matches the raw text, so it relies on lines being written without spaces around the colon.
      if (line.find("\"kind\":\"" + kind + "\"") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  static bool reaches(WebViewHost& host, HostState state) {
    return test::eventually([&] {
      // Each try pumps first, because waiting alone would not take in what the host has sent. The
      // state must be equal to the one asked for, so a host that has gone on to Failed does not
      // count as having reached an earlier state.
      host.pump();
      return host.state() == state;
    });
  }

  // Up to Ready, through every state the status line names.
  std::unique_ptr<WebViewHost> ready_host(std::vector<std::string>* statuses = nullptr) {
    auto host = open("normal");
    auto note = [&] {
      if (statuses) statuses->push_back(host->webview_status_text());
    };
    // Noted before the first pump, while the host is still in its starting state.
    note();
    EXPECT_TRUE(reaches(*host, HostState::EnvironmentReady));
    note();
    // The first show after EnvironmentReady is what asks for the controller, so Ready cannot be
    // reached without it. Its 1x1 size is not remembered: the status afterwards is still "ready,
    // no bounds yet".
    host->show_overlay_webview(1, 1, false);
    note();
    EXPECT_TRUE(reaches(*host, HostState::Ready));
    return host;
  }

  static plugins::OverlayLayer page(std::string slug, bool clickable = false) {
    return plugins::OverlayLayer{slug, "/plugins/" + slug + "/assets", "index.html", clickable};
  }

  test::TempDir dir_;
  test::LogCapture log_;
};

TEST_F(WebViewHostTest, StatusTextsFromStartToReady) {
  std::vector<std::string> statuses;
  auto host = ready_host(&statuses);
  statuses.push_back(host->webview_status_text());
  host->show_overlay_webview(800, 600, false);
  statuses.push_back(host->webview_status_text());
  host->show_overlay_webview(1920, 1080, true);
  statuses.push_back(host->webview_status_text());
  host->show_overlay_webview(1, 1, false);
  statuses.push_back(host->webview_status_text());
  // The first three texts come from ready_host, the other four from here. "last shown" follows
  // only calls with visible=true: the hidden 800x600 leaves it at never, and the hidden 1x1 leaves
  // it at 1920x1080.
  EXPECT_THAT(statuses, ElementsAre("creating the environment", "environment ready, asking for a controller",
                                    "creating the controller", "ready, no bounds yet",
                                    "ready, 800x600, visible=false, last shown never",
                                    "ready, 1920x1080, visible=true, last shown 1920x1080",
                                    "ready, 1x1, visible=false, last shown 1920x1080"));
  // There were four show calls by now, but only the first may create anything.
  EXPECT_EQ(sent_of("create").size(), 1u);
  EXPECT_EQ(log_.messages("info"), (std::vector<std::string>{"overlay web engine fake", "overlay webview ready",
                                                             "overlay webview shown at 1920x1080"}));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "webview2"));
}

TEST_F(WebViewHostTest, LayersGoOutOncePerChangedListAndWaitForReady) {
  auto host = open("normal");
  const std::vector<plugins::OverlayLayer> layers{page("a"), plugins::OverlayLayer{"drawing", "/d", std::nullopt},
                                                  page("b", true)};
  // This push must not be remembered as sent. If it were, the same list after Ready would count as
  // unchanged and the pages would never reach the host.
  host->push_overlay_layers(layers);  // too early: nothing goes out
  EXPECT_FALSE(host->pages_ready());
  ASSERT_TRUE(reaches(*host, HostState::EnvironmentReady));
  host->show_overlay_webview(1, 1, false);
  ASSERT_TRUE(reaches(*host, HostState::Ready));
  host->push_overlay_layers(layers);  // the same list, right after ready
  host->push_overlay_layers(layers);
  // The same two pages in another order are a changed list, since layer order matters. The four
  // pushes after Ready therefore give two lines.
  host->push_overlay_layers({layers[2], layers[0]});
  host->push_overlay_layers({layers[2], layers[0]});
  EXPECT_TRUE(host->clickable_ready());
  // A line the host answers to, so every line before it has been read.
  ASSERT_TRUE(host->deliver_to_overlay_page("a", json::Value()));
  ASSERT_TRUE(test::eventually([&] { return sent_of("deliver").size() == 1; }));
  auto layer_lines = sent_of("layers");
  ASSERT_EQ(layer_lines.size(), 2u);
  EXPECT_THAT(layer_lines[0], HasSubstr(R"("slug":"a","host":"a.plugin.vostel")"));
  EXPECT_THAT(layer_lines[0], HasSubstr(R"("url":"vostel-plugin://b.plugin.vostel/index.html","clickable":true)"));
  // A layer without a page is left out of the list altogether.
  EXPECT_THAT(layer_lines[0], ::testing::Not(HasSubstr("drawing")));
  // The position of each slug in the line shows that "b" now comes before "a".
  EXPECT_LT(layer_lines[1].find("\"slug\":\"b\""), layer_lines[1].find("\"slug\":\"a\""));
  EXPECT_EQ(log_.messages("info").back(), "overlay layers: 2");
}

TEST_F(WebViewHostTest, DeliveryGoesToThePagesOriginOnly) {
  auto host = ready_host();
  host->push_overlay_layers({page("My Plugin!")});
  auto data = json::Value::parse(R"({"score":[1,2]})");
  ASSERT_TRUE(data);
  auto none = host->deliver_to_overlay_page("other", *data);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "this plugin has no overlay page");
  // Five times 2^20 characters, past the limit for one message. The refusal is an error for this
  // call only: the host stays ready and the next delivery goes through.
  auto huge =
      host->deliver_to_overlay_page("My Plugin!", json::Value::parse("\"" + std::string(5 << 20, 'x') + "\"").value());
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message, "the message is too large");
  ASSERT_TRUE(host->deliver_to_overlay_page("My Plugin!", *data));
  // One line in total, so neither refused message was sent.
  ASSERT_TRUE(test::eventually([&] { return sent_of("deliver").size() == 1; }));
  // The slug travels as it was given, while the origin uses the host name made from it, my-plugin.
  EXPECT_EQ(sent_of("deliver")[0], R"({"kind":"deliver","slug":"My Plugin!",)"
                                   R"("origin":"vostel-plugin://my-plugin.plugin.vostel","data":{"score":[1,2]}})");
}

TEST_F(WebViewHostTest, TheWindowIsPlacedAndShownOnlyOnChange) {
  auto host = open("normal");
  EXPECT_FALSE(host->set_webview_overlay_bounds({0, 0, 100, 100}));  // not ready: nothing to place
  ASSERT_TRUE(reaches(*host, HostState::EnvironmentReady));
  host->show_overlay_webview(1, 1, false);
  ASSERT_TRUE(reaches(*host, HostState::Ready));
  // The rectangle is left, top, right, bottom, and the line carries a size: 1930 - 10 is 1920 and
  // 1100 - 20 is 1080.
  EXPECT_TRUE(host->set_webview_overlay_bounds({10, 20, 1930, 1100}));
  // An unchanged rectangle sends nothing but still returns true, so the result means that the
  // window is placed, not that a line went out.
  EXPECT_TRUE(host->set_webview_overlay_bounds({10, 20, 1930, 1100}));
  host->hide_webview_overlay();
  host->hide_webview_overlay();
  // Hiding does not forget the bounds: showing again at the same place sends only the visible
  // line. The call after it changes only the bounds and sends only those.
  EXPECT_TRUE(host->set_webview_overlay_bounds({10, 20, 1930, 1100}));
  EXPECT_TRUE(host->set_webview_overlay_bounds({0, 0, 1, 1}));
  host->push_overlay_layers({page("x")});
  // Used as a marker. The host logs lines in order, so once this one is there, every window line
  // before it is too.
  ASSERT_TRUE(host->deliver_to_overlay_page("x", json::Value()));
  ASSERT_TRUE(test::eventually([&] { return sent_of("deliver").size() == 1; }));
  std::vector<std::string> window;
  for (auto& line : sent()) {
    if (line.find("bounds") != std::string::npos || line.find("visible") != std::string::npos) window.push_back(line);
  }
  EXPECT_THAT(window, ElementsAre(R"({"kind":"bounds","x":10,"y":20,"width":1920,"height":1080})",
                                  R"({"kind":"visible","visible":true})", R"({"kind":"visible","visible":false})",
                                  R"({"kind":"visible","visible":true})",
                                  R"({"kind":"bounds","x":0,"y":0,"width":1,"height":1})"));
}

TEST_F(WebViewHostTest, AFailureIsReportedOnce) {
  auto host = open("fail-create");
  ASSERT_TRUE(reaches(*host, HostState::EnvironmentReady));
  host->show_overlay_webview(1, 1, false);
  ASSERT_TRUE(reaches(*host, HostState::Failed));
  // Reading the status does not use up the message; taking it does, and the status then says only
  // that it was reported.
  EXPECT_EQ(host->webview_status_text(), "failed: no display here");
  EXPECT_EQ(host->take_webview_console_message(), "no display here");
  EXPECT_EQ(host->take_webview_console_message(), std::nullopt);
  EXPECT_EQ(host->webview_status_text(), "failed (already reported)");
  // Failed is final: the host's exit adds nothing.
  host->show_overlay_webview(1, 1, false);
  EXPECT_EQ(host->take_webview_console_message(), std::nullopt);
}

TEST_F(WebViewHostTest, AHostThatDiesIsAFailureOnceAndLeavesNothingReady) {
  auto host = ready_host();
  host->push_overlay_layers({page("p")});
  ASSERT_TRUE(host->deliver_to_overlay_page("p", json::Value::parse("\"exit\"").value()));
  ASSERT_TRUE(reaches(*host, HostState::Failed));
  EXPECT_EQ(host->take_webview_console_message(), "the page host process ended");
  EXPECT_EQ(host->take_webview_console_message(), std::nullopt);
  auto late = host->deliver_to_overlay_page("p", json::Value());
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "the webview is not ready");
  // The pushed page is still known here, yet readiness has to follow the state, or callers would
  // go on sending to a process that is gone.
  EXPECT_FALSE(host->pages_ready());
  EXPECT_FALSE(host->set_webview_overlay_bounds({0, 0, 10, 10}));
}

TEST_F(WebViewHostTest, AMissingProgramIsAFailure) {
  auto host = WebViewHost::open_webview_environment(
      HostSetup{dir_ / "no-such-host", dir_.path(), "vostel.example", nullptr, {}});
  // The caller gets a host object even when the program cannot be started, and it is Failed at
  // once, without a pump. The calls below must be harmless in that state and must leave the
  // message to be taken.
  EXPECT_EQ(host->state(), HostState::Failed);
  EXPECT_THAT(host->webview_status_text(), HasSubstr("failed: could not start no-such-host: "));
  host->push_overlay_layers({page("p")});
  host->show_overlay_webview(10, 10, true);
  EXPECT_TRUE(host->take_webview_console_message().has_value());
}

TEST_F(WebViewHostTest, AFloodingHostIsBoundedAndStillHeard) {
  HostLimits limits;
  // Small enough for the flood mode's line to go past it. Such a line costs one warning and is not
  // a failure, as the host still gets to EnvironmentReady.
  limits.max_line = 1024;
  auto host = open("flood", limits);
  ASSERT_TRUE(reaches(*host, HostState::EnvironmentReady));
  EXPECT_EQ(log_.messages("warning"),
            std::vector<std::string>{"the overlay page host sent a line past 1024 bytes; dropped"});
}

TEST_F(WebViewHostTest, AHostThatStopsReadingIsAFailureNotAHang) {
  HostLimits limits;
  // 65536 bytes, so fewer than eight of the 8192-character messages below fit once their other
  // fields are added.
  limits.max_outbox = 64 << 10;
  auto host = open("stall", limits);
  ASSERT_TRUE(reaches(*host, HostState::EnvironmentReady));
  host->show_overlay_webview(1, 1, false);
  ASSERT_TRUE(reaches(*host, HostState::Ready));
  host->push_overlay_layers({page("p")});
  auto data = json::Value::parse("\"" + std::string(8192, 'x') + "\"").value();
  // Starts out as success, which lets the loop run; the first refusal ends it.
  Result<void> sent;
  // The socket's buffer and then the outbox fill; a few megabytes are far past both.
  for (int i = 0; i < 1000 && sent; ++i) sent = host->deliver_to_overlay_page("p", data);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, "the page host stopped reading");
  // A full outbox fails the host for good and not just the one delivery, so later calls do not
  // keep piling up lines.
  EXPECT_EQ(host->state(), HostState::Failed);
}

}  // namespace
}  // namespace vk::webview
