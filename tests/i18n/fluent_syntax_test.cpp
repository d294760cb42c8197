/*
 * Checks the Fluent parser on its own, without formatting. The main test parses each fixture and
 * compares a short description of the entries with one built from the JSON tree beside it. The
 * others pin details in small sources: how text is trimmed, how escapes decode, what is refused,
 * and how parsing resumes after a broken entry. Throughout, text that cannot be parsed goes to
 * Resource::junk, while the good entries go to Resource::entries in source order.
 */
#include "i18n/fluent_syntax.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "support/test_support.h"

namespace vk::i18n::fluent {
namespace {
namespace fs = std::filesystem;

// "Message id [a, b]" / "Term id []" per entry, in source order.
std::vector<std::string> describe(const Resource& r) {
  std::vector<std::string> out;
  for (const auto& entry : r.entries) {
    std::string line;
    const std::vector<Attribute>* attrs = nullptr;
    if (const auto* m = std::get_if<Message>(&entry)) {
      line = "Message " + m->id;
      attrs = &m->attributes;
    } else {
      // An entry that is not a Message is taken to be a Term. std::get throws for anything else,
      // so a new entry type would need a branch here.
      const auto& t = std::get<Term>(entry);
      line = "Term " + t.id;
      attrs = &t.attributes;
    }
    line += " [";
    // Each id is followed by a comma, the last one too, so attributes a and b give "[a,b,]". The
    // expected lines in the fixture test are built the same way and must change together with
    // this.
    for (const auto& a : *attrs) line += a.id + ",";
    out.push_back(line + "]");
  }
  return out;
}

// The reference syntax fixtures: each NAME.ftl beside the tree that the
// reference parser builds from it.
TEST(FluentSyntax, ReadsTheReferenceFixturesAlike) {
  const fs::path dir = test::fixture("fluent-syntax");
  size_t checked = 0;
  for (const auto& file : fs::directory_iterator(dir)) {
    if (file.path().extension() != ".ftl") continue;
    SCOPED_TRACE(file.path().filename().string());
    const Resource parsed = parse(test::read_file(file.path()));

    fs::path json_path = file.path();
    json_path.replace_extension(".json");
    const auto tree = nlohmann::json::parse(test::read_file(json_path));
    std::vector<std::string> want;
    size_t want_junk = 0;
    for (const auto& entry : tree.at("body")) {
      const std::string type = entry.at("type");
      if (type == "Junk") ++want_junk;
      // The tree lists entries of other types as well, which describe() never reports. Junk is
      // counted before this skip, because the parser keeps it in a list apart from the entries.
      if (type != "Message" && type != "Term") continue;
      std::string id = entry.at("id").at("name");
      std::string line = type + " " + id + " [";
      for (const auto& a : entry.at("attributes")) line += std::string(a.at("id").at("name")) + ",";
      want.push_back(line + "]");
    }
    EXPECT_EQ(describe(parsed), want);
    EXPECT_EQ(parsed.junk.size(), want_junk);
    ++checked;
  }
  // With an empty folder the loop would compare nothing and the test would pass, so a minimum
  // number of fixtures is required.
  EXPECT_GT(checked, 30u) << "the fixtures are missing";
}

TEST(FluentSyntax, JunkKeepsTheBrokenTextAndParsingGoesOn) {
  const Resource r = parse("ok = fine\nbroken = { $x\nnext = still here\n-term = {\n");
  // The broken entry ends where the line starting with "next" begins a new one, so that message is
  // not swallowed.
  EXPECT_EQ(describe(r), (std::vector<std::string>{"Message ok []", "Message next []"}));
  ASSERT_EQ(r.junk.size(), 2u);
  EXPECT_EQ(r.junk[0].content, "broken = { $x\n");
  EXPECT_EQ(r.junk[1].content, "-term = {\n");
  EXPECT_FALSE(r.junk[0].message.empty());
}

// Values the formatter depends on: indentation, line ends, escapes.
TEST(FluentSyntax, PatternText) {
  struct Case {
    std::string source;
    std::string text;
  } cases[] = {
      {"k = a\n    b\n      c\n", "a\nb\n  c"},                 // common indent of continuation lines
      {"k =\n    a\n\n    b\n", "a\n\nb"},                      // blank line kept inside, block start
      {"k = a\r\n  b\r\n", "a\nb"},                             // CRLF reads as one line end
      {"k = a\rb\n", "a\rb"},                                   // a lone CR is text
      {"k =   lead and trail   \n", "lead and trail"},
      {"k = text\n\n\n", "text"},
      {"k = \xC3\xA4 \xE2\x98\x81 \xF0\x9F\x93\x81\n", "\xC3\xA4 \xE2\x98\x81 \xF0\x9F\x93\x81"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const Resource r = parse(c.source);
    ASSERT_TRUE(r.junk.empty());
    // Both size checks must stop the test on failure, since the lines after them index element 0
    // and dereference the value.
    ASSERT_EQ(r.entries.size(), 1u);
    const Pattern& p = *std::get<Message>(r.entries[0]).value;
    ASSERT_EQ(p.elements.size(), 1u);
    // Lines of one pattern join into a single text element. In the first case the continuation
    // lines are indented by 4 and 6 spaces; the common 4 are removed, so "c" keeps 2.
    EXPECT_EQ(p.elements[0].text, c.text);
  }
}

TEST(FluentSyntax, StringLiteralEscapes) {
  // The raw string hands the backslashes to the parser untouched. The line end is added as an
  // ordinary literal, because \n inside the raw string would stay two characters.
  const Resource r = parse(R"(k = { "a\"b\\c \u00E9 \U01F4C1 \uD800" })" "\n");
  ASSERT_TRUE(r.junk.empty());
  const auto& e = *std::get<Message>(r.entries[0]).value->elements[0].expression;
  EXPECT_EQ(e.kind, Expression::Kind::string_literal);
  EXPECT_EQ(e.value, "a\"b\\c \xC3\xA9 \xF0\x9F\x93\x81 \xEF\xBF\xBD");
}

TEST(FluentSyntax, RefusesWhatTheSyntaxForbids) {
  const char* broken[] = {
      "k = { msg -> \n *[a] A\n}\n",         // message as selector
      "k = { -term -> \n *[a] A\n}\n",       // term as selector
      "k = { -term.attr }\n",                // term attribute as placeable
      "k = { $n ->\n [a] A\n}\n",            // no default variant
      "k = { $n ->\n *[a] A\n *[b] B\n}\n",  // two defaults
      "k = { lower() }\n",                   // lower-case function name
      "k = { F(a: 1, a: 2) }\n",             // repeated named argument
      "k = { F(a: 1, $x) }\n",               // positional after named
      "k = { \"open\n",                      // unterminated string
      "k = { \"\\q\" }\n",                   // unknown escape
      "-t =\n",                              // term without value
      "k = a } b\n",                         // stray closing brace
  };
  for (const char* source : broken) {
    const Resource r = parse(source);
    // The whole source must become one piece of junk. A message kept without its bad part, or the
    // later lines split off as more junk, would both fail.
    EXPECT_TRUE(r.entries.empty()) << source;
    EXPECT_EQ(r.junk.size(), 1u) << source;
  }
}

TEST(FluentSyntax, DeepNestingIsAnErrorNotACrash) {
  // A parser that recursed once per brace without a limit could exhaust the stack at 100000
  // levels. The message after it shows that giving up on the nested line does not end the parse.
  std::string source = "k = " + std::string(100000, '{') + "$x" + std::string(100000, '}') + "\nafter = ok\n";
  const Resource r = parse(source);
  EXPECT_EQ(r.junk.size(), 1u);
  EXPECT_EQ(describe(r), std::vector<std::string>{"Message after []"});
}

}  // namespace
}  // namespace vk::i18n::fluent
