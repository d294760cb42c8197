/*
 * Turns a parsed pattern into text by walking its elements and expanding the placeables in order.
 * Bundle owns the resources and indexes their messages and terms by id; format_pattern runs a
 * fresh Resolver that looks references up in those indexes. The Resolver recurses from
 * write_pattern through resolve and nested back to write_pattern, with one placeable count, one
 * list of open patterns and one error list shared by all levels. A failed reference appears in
 * braces and the walk goes on; only the placeable limit ends it early.
 */
#include "i18n/fluent_bundle.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vk::i18n::fluent {
namespace {

// Bounds the work of one format call: references can expand each other
// many times over, and a message file may come from anywhere.
constexpr int kMaxPlaceables = 100;

// What an expression resolves to. `failed` holds the reference as the error
// form shows it between braces ("$name", "-term", "FUNC()").
struct Resolved {
  // An empty string when `failed` is set, so ok() has to be tested before this is used.
  std::variant<std::string, Number> value;
  std::string failed;
  bool ok() const { return failed.empty(); }
};

Resolved failure(std::string form) { return Resolved{std::string(), std::move(form)}; }

// Holds the state of one format call. format() does not pop its pattern from travelled_, so an
// instance serves for a single pattern.
class Resolver {
 public:
  Resolver(const Bundle& bundle, const Args* args, std::vector<std::string>& errors)
      : bundle_(bundle), args_(args), errors_(errors) {}

  std::string format(const Pattern& pattern) {
    std::string out;
    travelled_.push_back(&pattern);
    write_pattern(pattern, out);
    return out;
  }

 private:
  void write_pattern(const Pattern& pattern, std::string& out) {
    for (const PatternElement& element : pattern.elements) {
      // Tested before each element so that the outer levels stop too once an inner one has hit the
      // limit. Text gathered up to then stays in the result.
      if (dirty_) return;
      if (!element.expression) {
        out += element.text;
        continue;
      }
      // The count runs across all levels: 100 placeables are resolved and the next one sets
      // dirty_. A chain of references costs at least one per step, so this bounds the recursion
      // depth as well.
      if (++placeables_ > kMaxPlaceables) {
        // Stop writing altogether: the rest of the text would be garbage.
        dirty_ = true;
        errors_.push_back("Too many placeables");
        return;
      }
      write(resolve(*element.expression), out);
    }
  }

  static void write(const Resolved& r, std::string& out) {
    if (!r.ok()) {
      out += "{" + r.failed + "}";
    } else if (const auto* s = std::get_if<std::string>(&r.value)) {
      out += *s;
    } else {
      out += std::get<Number>(r.value).format();
    }
  }

  Resolved resolve(const Expression& e) {
    using K = Expression::Kind;
    switch (e.kind) {
      case K::string_literal:
        return Resolved{e.value, {}};
      case K::number_literal:
        // A literal that from_text refuses, such as one too large for a double, becomes 0.
        return Resolved{Number::from_text(e.value).value_or(Number{}), {}};
      case K::variable_reference:
        return variable(e.value);
      case K::message_reference:
        return message_reference(e);
      case K::term_reference:
        return term_reference(e);
      case K::function_reference:
        // No functions are installed: every call fails the way an unknown one does.
        errors_.push_back("Unknown function: " + e.value + "()");
        return failure(e.value + "()");
      case K::placeable:
        return resolve(*e.inner);
      case K::select:
        return select(e);
    }
    return failure("???");
  }

  Resolved variable(const std::string& name) {
    // A message referenced from inside a term is also resolved with in_term_ set, so it sees the
    // term's parameters and not the caller's arguments.
    const Args* args = in_term_ ? term_args_ : args_;
    if (args != nullptr) {
      if (auto it = args->find(name); it != args->end()) return Resolved{it->second, {}};
    }
    // Inside a term a parameter the reference did not pass is allowed.
    if (!in_term_) errors_.push_back("Unknown variable: $" + name);
    return failure("$" + name);
  }

  static std::string form(const Expression& e, std::string_view prefix) {
    std::string out = std::string(prefix) + e.value;
    if (!e.attribute.empty()) out += "." + e.attribute;
    return out;
  }

  static const Pattern* attribute(const std::vector<Attribute>& attributes, std::string_view id) {
    for (const auto& a : attributes) {
      if (a.id == id) return &a.value;
    }
    return nullptr;
  }

  Resolved message_reference(const Expression& e) {
    std::string shown = form(e, "");
    const Message* m = bundle_.message(e.value);
    if (m == nullptr) {
      errors_.push_back("Unknown message: " + shown);
      return failure(shown);
    }
    const Pattern* p = nullptr;
    if (!e.attribute.empty()) {
      p = attribute(m->attributes, e.attribute);
      if (p == nullptr) {
        errors_.push_back("Unknown attribute: " + shown);
        return failure(shown);
      }
    } else if (m->value) {
      p = &*m->value;
    } else {
      errors_.push_back("No value: " + shown);
      return failure(shown);
    }
    return nested(*p, shown);
  }

  Resolved term_reference(const Expression& e) {
    std::string shown = form(e, "-");
    const Term* t = bundle_.term(e.value);
    const Pattern* p = nullptr;
    if (t == nullptr) {
      errors_.push_back("Unknown term: " + shown);
      return failure(shown);
    }
    if (!e.attribute.empty()) {
      p = attribute(t->attributes, e.attribute);
      if (p == nullptr) {
        errors_.push_back("Unknown attribute: " + shown);
        return failure(shown);
      }
    } else {
      p = &t->value;
    }
    // A term sees only the named arguments of its reference, never the
    // caller's variables; positional arguments are ignored.
    Args local;
    if (e.arguments) {
      for (const auto& named : e.arguments->named) {
        // Resolved before in_term_ changes, so the value is read in the scope of the reference and
        // not in that of the term.
        Resolved v = resolve(*named.value);
        if (v.ok()) local.emplace(named.name, v.value);
      }
    }
    // Terms nest, so the outer scope is put back afterwards. `local` dies with this call, and
    // term_args_ must not be left pointing at it.
    const bool was_in_term = in_term_;
    const Args* was_args = term_args_;
    in_term_ = true;
    term_args_ = &local;
    Resolved r = nested(*p, shown);
    in_term_ = was_in_term;
    term_args_ = was_args;
    return r;
  }

  // Compares patterns by address: one that is still being written further up is a cycle, while
  // "{a} {a}" works because the first use is popped before the second starts. The result is ok
  // even if parts of it failed, since their braces are already in the text.
  Resolved nested(const Pattern& p, const std::string& shown) {
    if (std::find(travelled_.begin(), travelled_.end(), &p) != travelled_.end()) {
      errors_.push_back("Cyclic reference: " + shown);
      return failure(shown);
    }
    travelled_.push_back(&p);
    std::string out;
    write_pattern(p, out);
    travelled_.pop_back();
    return Resolved{std::move(out), {}};
  }

  // A string selector can match identifier keys alone. A number is compared by value with a
  // numeric key, so 1.0 matches [1], and by plural category with an identifier key.
  bool matches(const VariantKey& key, const Resolved& selector) const {
    if (!selector.ok()) return false;
    if (const auto* s = std::get_if<std::string>(&selector.value)) return !key.numeric && key.name == *s;
    const Number& n = std::get<Number>(selector.value);
    if (key.numeric) {
      auto k = Number::from_text(key.name);
      return k && k->value == n.value;
    }
    return key.name == plural_category(bundle_.locale().language, n);
  }

  Resolved select(const Expression& e) {
    Resolved selector = resolve(*e.inner);
    const Variant* chosen = nullptr;
    // The first match in source order wins: in English the number 1 fits both [one] and [1], so
    // whichever stands first is taken.
    for (const auto& v : e.variants) {
      if (matches(v.key, selector)) {
        chosen = &v;
        break;
      }
    }
    // Also reached when the selector failed, as matches() then refuses every key; the failed
    // reference itself is not shown.
    if (chosen == nullptr) {
      for (const auto& v : e.variants) {
        if (v.is_default) chosen = &v;
      }
    }
    std::string out;
    if (chosen != nullptr) write_pattern(chosen->value, out);
    return Resolved{std::move(out), {}};
  }

  const Bundle& bundle_;
  const Args* args_;
  std::vector<std::string>& errors_;
  const Args* term_args_ = nullptr;
  bool in_term_ = false;
  bool dirty_ = false;
  int placeables_ = 0;
  std::vector<const Pattern*> travelled_;
};

}  // namespace

std::optional<Number> Number::from_text(std::string_view text) {
  Number n;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, n.value);
  // Trailing characters are refused, and so are "inf" and "nan", which from_chars accepts.
  if (ec != std::errc() || ptr != end || !std::isfinite(n.value)) return std::nullopt;
  size_t dot = text.find('.');
  // For "1.50" the dot is at 1 and the size is 4, so 4 - 1 - 1 = 2 digits are kept.
  n.fraction_digits = dot == std::string_view::npos ? 0 : static_cast<int>(text.size() - dot - 1);
  return n;
}

std::string Number::format() const {
  std::string out = fmt::format("{}", value);
  // Gives the shortest text that reads back as the same value. Large and tiny values come out with
  // an exponent, as in "1e+16", and are written again in fixed form.
  if (out.find_first_of("eE") != std::string::npos) {
    out = value == std::trunc(value) ? fmt::format("{:.0f}", value) : fmt::format("{:f}", value);
  }
  // Pads with zeros but does not cut digits: 1.5 with two fraction digits becomes "1.50", and 5
  // becomes "5.00".
  if (fraction_digits > 0) {
    size_t dot = out.find('.');
    if (dot == std::string::npos) {
      out += '.';
      dot = out.size() - 1;
    }
    size_t have = out.size() - dot - 1;
    if (have < static_cast<size_t>(fraction_digits)) out.append(static_cast<size_t>(fraction_digits) - have, '0');
  }
  return out;
}

void Bundle::add_resource_overriding(Resource resource) {
  // The maps hold pointers into the entries, so the resource gets its final place on the heap
  // before any are taken. Growth of resources_ then moves the shared pointers and not the entries.
  // A resource stays owned even if all its ids are replaced.
  auto shared = std::make_shared<const Resource>(std::move(resource));
  for (const auto& entry : shared->entries) {
    if (const auto* m = std::get_if<Message>(&entry)) {
      messages_.insert_or_assign(m->id, m);
    } else {
      const Term& t = std::get<Term>(entry);
      terms_.insert_or_assign(t.id, &t);
    }
  }
  resources_.push_back(std::move(shared));
}

const Message* Bundle::message(std::string_view id) const {
  auto it = messages_.find(id);
  return it == messages_.end() ? nullptr : it->second;
}

const Term* Bundle::term(std::string_view id) const {
  auto it = terms_.find(id);
  return it == terms_.end() ? nullptr : it->second;
}

// With null `args` every variable outside a term fails. The limit and the cycle check start anew
// on each call.
std::string Bundle::format_pattern(const Pattern& pattern, const Args* args, std::vector<std::string>& errors) const {
  return Resolver(*this, args, errors).format(pattern);
}

}  // namespace vk::i18n::fluent
