#include <cmath>
#include <cstdint>

#include "i18n/fluent_bundle.h"
#include "utils/text.h"

namespace vk::i18n::fluent {
namespace {

// The operands of CLDR's plural rules, read from the number as shown.
struct Operands {
  double n = 0;     // absolute value
  uint64_t i = 0;   // integer digits
  size_t v = 0;     // count of visible fraction digits
};

Operands operands(const Number& number) {
  Operands op;
  op.n = std::fabs(number.value);
  std::string shown = number.format();
  size_t dot = shown.find('.');
  op.v = dot == std::string::npos ? 0 : shown.size() - dot - 1;
  double whole = std::floor(op.n);
  op.i = whole >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(whole);
  return op;
}

// es, fr, it: a whole multiple of a million.
bool is_million_many(const Operands& op) { return op.i != 0 && op.i % 1000000 == 0 && op.v == 0; }

}  // namespace

std::string_view plural_category(std::string_view language, const Number& number) {
  const Operands op = operands(number);
  const std::string lang = text::ascii_lower(language);
  if (lang == "fr") {
    if (op.i == 0 || op.i == 1) return "one";
    if (is_million_many(op)) return "many";
    return "other";
  }
  if (lang == "es") {
    if (op.n == 1) return "one";
    if (is_million_many(op)) return "many";
    return "other";
  }
  if (lang == "it") {
    if (op.i == 1 && op.v == 0) return "one";
    if (is_million_many(op)) return "many";
    return "other";
  }
  // en, de and every language without rules here.
  if (op.i == 1 && op.v == 0) return "one";
  return "other";
}

}  // namespace vk::i18n::fluent
