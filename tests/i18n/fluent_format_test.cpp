/*
 * Checks how parsed Fluent messages turn into text. The helper format() parses a source, puts it
 * in a fresh Bundle for one language, looks up one message and formats its value, returning the
 * text together with the errors collected on the way. The tests feed it tables of cases for
 * references, failed placeables, expansion limits and variant selection. Number formatting and the
 * replacing of earlier messages are tested directly, without the helper.
 */
#include <gtest/gtest.h>

#include "i18n/fluent_bundle.h"

namespace vk::i18n::fluent {
namespace {

struct Formatted {
  std::string text;
  std::vector<std::string> errors;
};

Formatted format(std::string_view source, std::string_view id, const Args& args = {}, std::string lang = "en") {
  // The tag must be one that parses, because the result is dereferenced without a check.
  Bundle bundle(*parse_language_identifier(lang));
  Resource r = parse(source);
  // A typing mistake in a test's source would turn into junk and could pass for a formatter
  // failure, so it is reported here together with the source.
  EXPECT_TRUE(r.junk.empty()) << source;
  bundle.add_resource_overriding(std::move(r));
  const Message* m = bundle.message(id);
  EXPECT_NE(m, nullptr) << id;
  // A missing message has already failed the check above, and returning early avoids the null
  // dereference. A message with attributes but no value also gives an empty result, without a
  // failure of its own.
  if (m == nullptr || !m->value) return {};
  Formatted out;
  out.text = bundle.format_pattern(*m->value, &args, out.errors);
  return out;
}

// The second argument is the least number of fraction digits shown, not a rounding: num(1.5, 2)
// prints "1.50", while num(-0.25) still prints "-0.25".
Number num(double v, int fraction_digits = 0) { return Number{v, fraction_digits}; }

TEST(FluentFormat, ResolvesReferencesAndArguments) {
  const std::string_view ftl =
      "-brand = Vostel\n"
      "-thing = { $case ->\n   [gen] Dings\n  *[nom] Ding\n }\n"
      "    .gender = neuter\n"
      "plain = Hello\n"
      "var = Set { $value }\n"
      "msg-ref = [{ plain }]\n"
      "attr-holder = x\n    .tip = Tip text\n"
      "attr-ref = { attr-holder.tip }\n"
      "term-ref = { -brand } Kova\n"
      "term-args = { -thing(case: \"gen\") } / { -thing }\n"
      "term-attr = { -thing.gender ->\n   [neuter] n\n  *[other] o\n }\n"
      "literals = { \"{\" }{ 1.50 }{ -3 }\n"
      "nested = { { $value } }\n"
      "multi =\n    first\n    second { $value }\n";
  Args args{{"value", std::string("20")}};
  struct Case {
    std::string_view id;
    std::string_view text;
  } cases[] = {
      {"plain", "Hello"},
      {"var", "Set 20"},
      {"msg-ref", "[Hello]"},
      {"attr-ref", "Tip text"},
      {"term-ref", "Vostel Kova"},
      {"term-args", "Dings / Ding"},
      {"term-attr", "n"},
      {"literals", "{1.50-3"},
      {"nested", "20"},
      {"multi", "first\nsecond 20"},
  };
  // In "literals" three placeables stand side by side: the quoted brace, 1.50 with its trailing
  // zero kept, and -3, which join to "{1.50-3". In "term-args" the first call passes "gen" and
  // picks Dings, while the second passes nothing and falls to the default, Ding.
  for (const auto& c : cases) {
    Formatted f = format(ftl, c.id, args);
    EXPECT_EQ(f.text, c.text) << c.id;
    EXPECT_TRUE(f.errors.empty()) << c.id << ": " << (f.errors.empty() ? "" : f.errors[0]);
  }
}

TEST(FluentFormat, FailedPlaceablesRenderInBracesWithAnError) {
  const std::string_view ftl =
      "-term = T { $p }\n"
      "only-attrs =\n    .a = A\n"
      "var = Set { $value }\n"
      "msg = { nope }\n"
      "attr = { only-attrs.b }\n"
      "no-value = { only-attrs }\n"
      "term = { -missing }\n"
      "term-param = { -term }\n"
      "func = { NUMBER($n, minimumFractionDigits: 2) }\n"
      "cycle-a = a { cycle-b }\n"
      "cycle-b = b { cycle-a }\n"
      "sel = { $missing ->\n   [x] X\n  *[other] Default\n }\n";
  struct Case {
    std::string_view id;
    std::string_view text;
    std::string_view error;  // empty: none expected
  } cases[] = {
      {"var", "Set {$value}", "Unknown variable: $value"},
      {"msg", "{nope}", "Unknown message: nope"},
      {"attr", "{only-attrs.b}", "Unknown attribute: only-attrs.b"},
      {"no-value", "{only-attrs}", "No value: only-attrs"},
      {"term", "{-missing}", "Unknown term: -missing"},
      {"term-param", "T {$p}", ""},  // a term's parameters may be left out
      {"func", "{NUMBER()}", "Unknown function: NUMBER()"},
      {"cycle-a", "a b {cycle-a}", "Cyclic reference: cycle-a"},
      {"sel", "Default", "Unknown variable: $missing"},
  };
  for (const auto& c : cases) {
    // No arguments are passed, so $value, $n, $p and $missing are all unset.
    Formatted f = format(ftl, c.id);
    EXPECT_EQ(f.text, c.text) << c.id;
    if (c.error.empty()) {
      EXPECT_TRUE(f.errors.empty()) << c.id;
    } else {
      // The whole list is compared, so a second error would fail too. In "func" the unset $n adds
      // none beside the unknown function, and in "cycle-a" the error comes once, when cycle-b
      // leads back to the message being formatted.
      EXPECT_EQ(f.errors, std::vector<std::string>{std::string(c.error)}) << c.id;
    }
  }
}

TEST(FluentFormat, ExpansionIsBounded) {
  // Each level doubles the text; unbounded this would be 2^30 copies.
  std::string ftl = "l0 = x\n";
  for (int i = 1; i <= 30; ++i) {
    ftl += "l" + std::to_string(i) + " = { l" + std::to_string(i - 1) + " }{ l" + std::to_string(i - 1) + " }\n";
  }
  Formatted f = format(ftl, "l30");
  EXPECT_LT(f.text.size(), 1000u);
  // One error for the whole message, not one for each of the nested references that were cut
  // short.
  EXPECT_EQ(f.errors, std::vector<std::string>{"Too many placeables"});
}

TEST(FluentFormat, SelectsVariantsByTextNumberAndPluralCategory) {
  const std::string_view ftl =
      "count = { $n ->\n"
      "    [0] none\n"
      "    [one] one\n"
      "    [many] many\n"
      "   *[other] other\n"
      "}\n"
      "kind = { $k ->\n    [a] A\n   *[b] B\n}\n";
  struct Case {
    std::string lang;
    // A Value holds either a number or a text, so the same column can test that "1" as text does
    // not match the plural category of 1.
    Value n;
    std::string_view want;
  } cases[] = {
      {"en", num(0), "none"},  // an exact number key wins over the category
      {"en", num(1), "one"},
      {"en", num(1, 1), "other"},  // "1.0" has a visible fraction digit
      {"en", num(2), "other"},
      {"en", num(1000000), "other"},
      {"de", num(1), "one"},
      {"fr", num(0.5, 1), "one"},
      {"fr", num(2), "other"},
      {"fr", num(1000000), "many"},
      {"es", num(1, 1), "one"},
      {"es", num(2000000), "many"},
      {"it", num(1), "one"},
      {"it", num(1000000), "many"},
      {"it", num(1500000), "other"},
      {"pt", num(1), "one"},  // no rules of its own: English's
      {"en", std::string("1"), "other"},  // text is never a number
      {"en", std::string("one"), "one"},
  };
  for (const auto& c : cases) {
    // The selector sees both the number and its visible fraction digits. French counts 0.5 as
    // "one" because its whole part is 0, and Italian gives "many" for 1000000 but not for 1500000,
    // which is no multiple of a million.
    Formatted f = format(ftl, "count", Args{{"n", c.n}}, c.lang);
    EXPECT_EQ(f.text, c.want) << c.lang << " " << f.text;
  }
  EXPECT_EQ(format(ftl, "kind", Args{{"k", std::string("a")}}).text, "A");
  EXPECT_EQ(format(ftl, "kind", Args{{"k", std::string("zzz")}}).text, "B");
}

TEST(FluentFormat, NumbersKeepTheirFractionDigits) {
  EXPECT_EQ(num(1.5, 2).format(), "1.50");
  EXPECT_EQ(num(3).format(), "3");
  EXPECT_EQ(num(-0.25).format(), "-0.25");
  // Large values are written out in full, not in exponent form.
  EXPECT_EQ(num(1e21).format(), "1000000000000000000000");
  EXPECT_EQ(Number::from_text("007")->format(), "7");
  EXPECT_FALSE(Number::from_text("abc"));
}

TEST(FluentFormat, LaterResourcesReplaceEarlierIds) {
  Bundle bundle(*parse_language_identifier("en"));
  bundle.add_resource_overriding(parse("a = first\nb = kept\n"));
  // The order of the two calls is what is tested: the later "a" wins, and "b", which the second
  // resource does not mention, stays.
  bundle.add_resource_overriding(parse("a = second\n"));
  std::vector<std::string> errors;
  // Without arguments a null pointer is passed, which is enough for patterns that use no
  // variables.
  EXPECT_EQ(bundle.format_pattern(*bundle.message("a")->value, nullptr, errors), "second");
  EXPECT_EQ(bundle.format_pattern(*bundle.message("b")->value, nullptr, errors), "kept");
  EXPECT_EQ(bundle.message("zzz"), nullptr);
}

}  // namespace
}  // namespace vk::i18n::fluent
