// Fluent message files: the syntax tree and the parser. Parsing never fails
// as a whole: every entry that parses is kept, and each stretch that does not
// becomes one junk entry with one error.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vk::i18n::fluent {

struct Expression;
using ExpressionPtr = std::unique_ptr<Expression>;

// Text, or a placeable when `expression` is set.
struct PatternElement {
  std::string text;
  ExpressionPtr expression;
};

struct Pattern {
  std::vector<PatternElement> elements;
};

struct VariantKey {
  bool numeric = false;  // a number literal; otherwise an identifier
  std::string name;      // the identifier, or the number as written
};

struct Variant {
  VariantKey key;
  Pattern value;
  bool is_default = false;
};

struct NamedArgument {
  std::string name;
  ExpressionPtr value;  // a string or number literal
};

struct CallArguments {
  std::vector<ExpressionPtr> positional;
  std::vector<NamedArgument> named;
};

struct Expression {
  enum class Kind {
    string_literal,     // value: the text with escapes resolved
    number_literal,     // value: the number as written
    message_reference,  // value: id; attribute
    term_reference,     // value: id without the "-"; attribute; arguments
    variable_reference, // value: name without the "$"
    function_reference, // value: name; arguments
    placeable,          // inner: the nested expression
    select,             // inner: the selector; variants
  };
  Kind kind = Kind::string_literal;
  std::string value;
  std::string attribute;  // empty when none (identifiers are never empty)
  std::optional<CallArguments> arguments;
  ExpressionPtr inner;
  std::vector<Variant> variants;
};

struct Attribute {
  std::string id;
  Pattern value;
};

struct Message {
  std::string id;
  std::optional<Pattern> value;
  std::vector<Attribute> attributes;
};

struct Term {
  std::string id;  // without the leading "-"
  Pattern value;
  std::vector<Attribute> attributes;
};

// One stretch of the source that did not parse.
struct Junk {
  std::string content;
  size_t offset = 0;      // byte offset where the error was found
  std::string message;    // what was expected there
};

struct Resource {
  std::vector<std::variant<Message, Term>> entries;  // in source order
  std::vector<Junk> junk;                            // one per parse error
};

Resource parse(std::string_view source);

}  // namespace vk::i18n::fluent
