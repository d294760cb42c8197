// Random text as a Fluent message file: parsed, added to a bundle, and every
// message and attribute formatted with and without arguments. Nothing may
// crash, hang (a reference cycle, a deep nesting) or grow without bound.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "i18n/fluent_bundle.h"
#include "i18n/fluent_syntax.h"
#include "i18n/language_tag.h"
#include "require.h"

namespace {

namespace fluent = vk::i18n::fluent;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  fluent::Resource resource = fluent::parse(source);
  for (const auto& junk : resource.junk) require(junk.offset <= size && !junk.message.empty());

  std::vector<std::string> ids;
  for (const auto& entry : resource.entries) {
    if (const auto* m = std::get_if<fluent::Message>(&entry)) ids.push_back(m->id);
  }
  fluent::Bundle bundle(*vk::i18n::parse_language_identifier("en-US"));
  bundle.add_resource_overriding(std::move(resource));

  fluent::Args args{{"name", std::string("Kova")}, {"count", fluent::Number{2, 0}}, {"num", fluent::Number{-1.5, 2}}};
  for (const auto& id : ids) {
    const fluent::Message* message = bundle.message(id);
    require(message != nullptr);
    std::vector<std::string> errors;
    if (message->value) {
      (void)bundle.format_pattern(*message->value, nullptr, errors);
      (void)bundle.format_pattern(*message->value, &args, errors);
    }
    for (const auto& attribute : message->attributes) (void)bundle.format_pattern(attribute.value, &args, errors);
  }
  // Number texts as a variable's value would carry them.
  if (auto n = fluent::Number::from_text(source)) (void)n->format(), (void)fluent::plural_category("en", *n);
  return 0;
}
