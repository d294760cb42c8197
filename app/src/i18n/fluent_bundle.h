// A set of Fluent messages for one language and the formatter that turns a
// message's pattern and the caller's arguments into text. A bundle is not
// changed after it is built, so any number of threads may format with it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "i18n/fluent_syntax.h"
#include "i18n/language_tag.h"

namespace vk::i18n::fluent {

// A number as Fluent shows it: the value and the fraction digits it keeps
// ("1.50" keeps two).
struct Number {
  double value = 0;
  int fraction_digits = 0;

  // The number as written in a message ("5", "-1.50"); none for other text.
  static std::optional<Number> from_text(std::string_view text);
  std::string format() const;
};

using Value = std::variant<std::string, Number>;
using Args = std::map<std::string, Value, std::less<>>;

// CLDR's cardinal category ("one", "many", "other") of a number in a
// language; a language without rules of its own follows English.
std::string_view plural_category(std::string_view language, const Number& n);

class Bundle {
 public:
  explicit Bundle(LanguageIdentifier locale) : locale_(std::move(locale)) {}

  const LanguageIdentifier& locale() const { return locale_; }
  size_t resource_count() const { return resources_.size(); }

  // Adds every message and term of the resource; an id added later replaces
  // the same id added earlier.
  void add_resource_overriding(Resource resource);

  const Message* message(std::string_view id) const;
  const Term* term(std::string_view id) const;

  // Formats a pattern of one of this bundle's messages. What fails (a missing
  // variable, an unknown reference or function, a cycle) is rendered in
  // braces, such as "{$name}", and described in `errors`.
  std::string format_pattern(const Pattern& pattern, const Args* args, std::vector<std::string>& errors) const;

 private:
  LanguageIdentifier locale_;
  std::vector<std::shared_ptr<const Resource>> resources_;
  std::map<std::string, const Message*, std::less<>> messages_;
  std::map<std::string, const Term*, std::less<>> terms_;
};

}  // namespace vk::i18n::fluent
