#include "stats/cutter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vk::stats {
namespace {

struct Cut {
  std::vector<std::string> objects;
  std::string pending;
};

Cut cut_in_parts(ObjectCutter& cutter, const std::vector<std::string_view>& parts) {
  Cut out;
  for (std::string_view part : parts) {
    cutter.feed(part, [&](std::string_view object) { out.objects.emplace_back(object); });
  }
  out.pending = cutter.pending();
  return out;
}

Cut cut_whole(std::string_view buffer) {
  ObjectCutter cutter;
  return cut_in_parts(cutter, {buffer});
}

TEST(ObjectCutter, CutsCompleteObjectsAndKeepsTheOpenTail) {
  struct Case {
    std::string buffer;
    std::vector<std::string> objects;
    std::string pending;
  };
  const std::vector<Case> cases = {
      // Response headers before the stream, a string holding a lone closing
      // brace, a second object, then an object still open.
      {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"a\":\"}\"}{\"b\":{\"c\":1}}{\"d\":",
       {"{\"a\":\"}\"}", "{\"b\":{\"c\":1}}"},
       "{\"d\":"},
      {"no braces at all", {}, ""},
      {"", {}, ""},
      // An escaped quote does not end the string, so the brace inside is text.
      {R"({"a":"x\"}"} tail)", {R"({"a":"x\"}"})"}, ""},
      // Arrays are not understood: their objects come out one by one.
      {R"([{"a":1},{"b":2}])", {R"({"a":1})", R"({"b":2})"}, ""},
      // A backslash outside a string hides the next byte too.
      {R"({\}})", {R"({\}})"}, ""},
      {"{{{", {}, "{{{"},
      // A message start inside an object that never closed: cutting resumes there.
      {R"({{{{"Event":"A"}{"Event":"B","Data":{}})", {R"({"Event":"A"})", R"({"Event":"B","Data":{}})"}, ""},
      {R"({"a":"x{{{"Event":"A","Data":{)", {}, R"({"Event":"A","Data":{)"},
      // A closed object keeps what it holds, even a nested "Event" key.
      {R"({"Event":"A","Data":{"Event":"B"}})", {R"({"Event":"A","Data":{"Event":"B"}})"}, ""},
      {R"({"Event":"A","Data":{"EventName":"B")", {}, R"({"Event":"A","Data":{"EventName":"B")"},
  };
  for (const auto& c : cases) {
    Cut cut = cut_whole(c.buffer);
    EXPECT_EQ(cut.objects, c.objects) << c.buffer;
    EXPECT_EQ(cut.pending, c.pending) << c.buffer;
  }
}

// Every way of splitting the stream gives the objects of the whole stream:
// a read may end inside a string, right after a backslash, between the
// braces of a nested object, or between two objects.
TEST(ObjectCutter, SplitAtEveryBytePositionGivesTheSameObjects) {
  const std::string stream =
      "HTTP/1.1 200 OK\r\n\r\n"
      R"({"Event":"BallHit","Data":{"Text":"{not a \"brace\" \\}","N":{"M":[1,{}]}}})"
      "\r\n"
      R"({"Event":"RoundStarted","Data":"{\"MatchGuid\":\"A}\"}"}{"Event":"X"})"
      R"({"open":")";
  const Cut whole = cut_whole(stream);
  ASSERT_EQ(whole.objects.size(), 3u);
  ASSERT_EQ(whole.pending, R"({"open":")");

  for (size_t at = 0; at <= stream.size(); ++at) {
    ObjectCutter cutter;
    Cut cut = cut_in_parts(cutter, {std::string_view(stream).substr(0, at), std::string_view(stream).substr(at)});
    ASSERT_EQ(cut.objects, whole.objects) << "split at " << at;
    ASSERT_EQ(cut.pending, whole.pending) << "split at " << at;
  }

  ObjectCutter cutter;
  std::vector<std::string_view> bytes;
  for (size_t i = 0; i < stream.size(); ++i) bytes.push_back(std::string_view(stream).substr(i, 1));
  Cut one_by_one = cut_in_parts(cutter, bytes);
  EXPECT_EQ(one_by_one.objects, whole.objects);
  EXPECT_EQ(one_by_one.pending, whole.pending);
}

TEST(ObjectCutter, AnObjectPastTheLimitIsDroppedAndTheNextEventFound) {
  const std::string next = R"({"Event":"A","Data":{}})";
  struct Case {
    const char* what;
    std::vector<std::string> parts;
  };
  const std::vector<Case> cases = {
      {"a run of braces", {std::string(1000, '{'), next, next}},
       // The marker of the next event split across two reads.
      {"a split marker", {std::string(1000, '{'), R"({"Ev)", R"(ent":"A","Data":{}})", next}},
      {"a long text", {R"({"Event":"B","Data":")" + std::string(500, 'x'), "\"}" + next, next}},
  };
  for (const auto& c : cases) {
    ObjectCutter cutter(64);
    std::vector<std::string_view> parts(c.parts.begin(), c.parts.end());
    Cut cut = cut_in_parts(cutter, parts);
    EXPECT_EQ(cut.objects, (std::vector<std::string>{next, next})) << c.what;
    EXPECT_EQ(cutter.dropped(), 1u) << c.what;
    EXPECT_TRUE(cut.pending.empty()) << c.what;
  }

  // Below the limit too, a message that starts inside a run of braces is
  // found, in whichever read it comes, even cut across two.
  for (size_t cut = 1; cut < 8; ++cut) {
    ObjectCutter below(1 << 20);
    std::vector<std::string> parts = {std::string(300, '{'), std::string(200, '{') + next.substr(0, cut), next.substr(cut)};
    Cut got = cut_in_parts(below, {parts[0], parts[1], parts[2]});
    EXPECT_EQ(got.objects, std::vector<std::string>{next}) << cut;
    EXPECT_EQ(below.dropped(), 0u);
  }

  // After a reset (a new connection) any brace starts an object again.
  ObjectCutter cutter(64);
  Cut cut = cut_in_parts(cutter, {std::string(100, '{')});
  cutter.reset();
  cut = cut_in_parts(cutter, {R"(x{"a":1})"});
  EXPECT_EQ(cut.objects, std::vector<std::string>{R"({"a":1})"});
}

}  // namespace
}  // namespace vk::stats
