/*
 * Parses message source in one forward pass by recursive descent, from entries through patterns
 * and placeables to expressions. Stream holds the position: peeking moves a second offset, which
 * is then either committed with skip_to_peek or dropped with reset_peek, and Parser relies on that
 * to try a reading before it consumes anything. Errors are thrown as SyntaxError and caught per
 * entry, where the cursor is rewound and the stretch is stored as junk, or per attribute, where
 * the entry before it is kept. Pattern text is first collected in pieces, because the common
 * indent is known only at the pattern's end.
 */
#include "i18n/fluent_syntax.h"

#include <algorithm>
#include <limits>

#include "utils/text.h"

namespace vk::i18n::fluent {
namespace {

// Lies outside 0 to 255, the range of bytes that char_at returns, so no byte can be taken for the
// end of input.
constexpr int kEof = -1;
constexpr int kEol = '\n';
// Placeables nest inside each other; a file that nests deeper than this is
// refused rather than allowed to exhaust the stack.
constexpr int kMaxDepth = 64;

// Carries no position: entry_or_junk reads that from the cursor, which is left where the parse
// stopped. It does not leave the Parser.
struct SyntaxError {
  std::string message;
};

[[noreturn]] void fail(std::string message) { throw SyntaxError{std::move(message)}; }

// These tests take an int so that kEof can be passed straight in; it fails all of them.
bool is_id_start(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_id_char(int c) { return is_id_start(c) || (c >= '0' && c <= '9') || c == '_' || c == '-'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A cursor over the source with a separate look-ahead offset. CRLF reads as
// one line end everywhere; a lone CR is an ordinary character.
class Stream {
 public:
  explicit Stream(std::string_view s) : s_(s) {}

  size_t index() const { return index_; }
  // Drops the look-ahead too, since peek_ counts from index_ and would otherwise point somewhere
  // unrelated.
  void set_index(size_t i) {
    index_ = i;
    peek_ = 0;
  }
  std::string_view slice(size_t from, size_t to) const { return s_.substr(from, to - from); }

  int char_at(size_t pos) const {
    if (pos >= s_.size()) return kEof;
    if (s_[pos] == '\r' && pos + 1 < s_.size() && s_[pos + 1] == '\n') return kEol;
    // Without the cast, bytes of 0x80 and above could turn negative where char is signed, and 0xFF
    // would equal kEof.
    return static_cast<unsigned char>(s_[pos]);
  }
  int current() const { return char_at(index_); }
  int current_peek() const { return char_at(index_ + peek_); }

  // Steps over both bytes of a CRLF at once. At the end of input it stays put and keeps returning
  // kEof, so loops need to test for that.
  int next() {
    if (index_ < s_.size() && s_[index_] == '\r' && index_ + 1 < s_.size() && s_[index_ + 1] == '\n') ++index_;
    if (index_ < s_.size()) ++index_;
    peek_ = 0;
    return current();
  }
  // Moves like next() but leaves index_ alone; repeated calls look further ahead.
  int peek() {
    size_t pos = index_ + peek_;
    if (pos < s_.size() && s_[pos] == '\r' && pos + 1 < s_.size() && s_[pos + 1] == '\n') ++peek_;
    if (index_ + peek_ < s_.size()) ++peek_;
    return current_peek();
  }
  void reset_peek(size_t offset = 0) { peek_ = offset; }
  void skip_to_peek() {
    index_ += peek_;
    peek_ = 0;
  }

  // Spaces only.
  std::string_view peek_blank_inline() {
    size_t start = index_ + peek_;
    while (current_peek() == ' ') peek();
    return s_.substr(start, index_ + peek_ - start);
  }
  std::string_view skip_blank_inline() {
    std::string_view blank = peek_blank_inline();
    skip_to_peek();
    return blank;
  }

  // Blank lines: one "\n" per line end passed; stops at the start of the
  // first line that holds anything but spaces.
  std::string peek_blank_block() {
    std::string blank;
    for (;;) {
      // The position is put back here when the line turns out to hold something, so its indent is
      // left for the caller to measure. From the end of a line followed by a blank line and "  x",
      // the result is "\n\n" and the look-ahead stands before the two spaces.
      size_t line_start = peek_;
      peek_blank_inline();
      if (current_peek() == kEol) {
        blank += '\n';
        peek();
        continue;
      }
      if (current_peek() == kEof) return blank;
      reset_peek(line_start);
      return blank;
    }
  }
  std::string skip_blank_block() {
    std::string blank = peek_blank_block();
    skip_to_peek();
    return blank;
  }

  void peek_blank() {
    while (current_peek() == ' ' || current_peek() == kEol) peek();
  }
  void skip_blank() {
    peek_blank();
    skip_to_peek();
  }

  void expect_char(int c, std::string_view what) {
    if (current() == c) {
      next();
      return;
    }
    fail("expected " + std::string(what));
  }
  // The end of input also counts as a line end, so the last entry needs no newline.
  void expect_line_end() {
    if (current() == kEof) return;
    if (current() == kEol) {
      next();
      return;
    }
    fail("expected a line end");
  }

  // Tells "-5" from a term reference such as "-brand". Expects no look-ahead to be pending, and
  // clears its own.
  bool is_number_start() {
    int c = current() == '-' ? peek() : current();
    reset_peek();
    return is_digit(c);
  }
  // These characters end a pattern when they come first on an indented line: they close a
  // placeable or start an attribute or a variant.
  static bool is_pattern_continuation(int c) {
    return c != kEof && c != '}' && c != '.' && c != '[' && c != '*';
  }
  // Whether the line at the peek position continues a pattern: an indented
  // line that does not start like a variant or an attribute, or a line that
  // starts with a placeable.
  bool is_value_continuation() {
    // On success the look-ahead returns to the start of the line so that the caller can read the
    // indent. On failure it may stay past the spaces, so callers have to reset it.
    size_t column1 = peek_;
    peek_blank_inline();
    if (current_peek() == '{') {
      reset_peek(column1);
      return true;
    }
    if (peek_ == column1) return false;
    if (is_pattern_continuation(current_peek())) {
      reset_peek(column1);
      return true;
    }
    return false;
  }
  // Whether the next line is a comment line of the same level (level 0 is "#").
  bool is_next_line_comment(int level) {
    if (current() != kEol) return false;
    // Level n needs n + 1 signs, and what follows them must be a space or a line end. With level
    // 0, a "##" line therefore fails at its second sign and is read as a comment of its own.
    for (int i = 0; i <= level; ++i) {
      if (peek() != '#') {
        reset_peek();
        return false;
      }
    }
    int c = peek();
    reset_peek();
    return c == ' ' || c == kEol || c == kEof;
  }
  bool is_variant_start() {
    size_t at = peek_;
    if (current_peek() == '*') peek();
    bool yes = current_peek() == '[';
    reset_peek(at);
    return yes;
  }

  // Moves past the current line and the lines after it that do not start
  // like an entry.
  void skip_junk() {
    // Leaves the current line before testing anything, so each call makes progress even if that
    // line starts like an entry. Without this, a broken entry would be tried again forever.
    for (;;) {
      size_t eol = s_.find('\n', index_);
      index_ = eol == std::string_view::npos ? s_.size() : eol + 1;
      peek_ = 0;
      int first = current();
      if (first == kEof || is_id_start(first) || first == '-' || first == '#') return;
    }
  }

 private:
  std::string_view s_;
  size_t index_ = 0;
  size_t peek_ = 0;
};

// Parsed pattern pieces before the common indent is removed.
struct Piece {
  // An indent piece holds one "\n" per line end passed, followed by the spaces of the continuation
  // line.
  enum class Kind { text, indent, placeable } kind = Kind::text;
  std::string value;
  ExpressionPtr expression;
};

class Parser {
 public:
  explicit Parser(std::string_view source) : ps_(source) {}

  Resource parse() {
    Resource out;
    ps_.skip_blank_block();
    // Ends because each round consumes input: an entry reads at least its first character, and
    // junk takes at least one line.
    while (ps_.current() != kEof) {
      entry_or_junk(out);
      ps_.skip_blank_block();
    }
    return out;
  }

 private:
  void entry_or_junk(Resource& out) {
    size_t start = ps_.index();
    // An error thrown inside a placeable skips the matching decrement, so the count starts over
    // with each entry.
    depth_ = 0;
    try {
      std::optional<std::variant<Message, Term>> entry;
      if (ps_.current() == '#') {
        comment();
      } else if (ps_.current() == '-') {
        entry = term();
      } else if (is_id_start(ps_.current())) {
        entry = message();
      } else {
        fail("expected an entry start");
      }
      ps_.expect_line_end();
      // Stored only after the line end was found, so an entry with stray text behind it becomes
      // junk and is not kept as well. Comments leave `entry` empty and are dropped.
      if (entry) out.entries.push_back(std::move(*entry));
    } catch (const SyntaxError& e) {
      // The failed entry's first line and every following line that does
      // not start like an entry (a letter, "-" or "#") become one junk entry.
      size_t error_at = ps_.index();
      ps_.set_index(start);
      ps_.skip_junk();
      size_t next_start = ps_.index();
      out.junk.push_back(Junk{std::string(ps_.slice(start, next_start)), std::min(error_at, next_start), e.message});
    }
  }

  // The first line sets the level, 0 to 2 for one to three signs, and following lines of the same
  // level are taken along. A fourth sign fails, because a space is expected there.
  void comment() {
    int level = -1;
    for (;;) {
      int i = -1;
      while (ps_.current() == '#' && i < (level == -1 ? 2 : level)) {
        ps_.next();
        ++i;
      }
      if (level == -1) level = i;
      if (ps_.current() != kEol && ps_.current() != kEof) {
        ps_.expect_char(' ', "a space after the comment sign");
        while (ps_.current() != kEol && ps_.current() != kEof) ps_.next();
      }
      if (!ps_.is_next_line_comment(level)) break;
      // Steps over the line end; is_next_line_comment has checked that the cursor is on one.
      ps_.next();
    }
  }

  std::string identifier() {
    if (!is_id_start(ps_.current())) fail("expected an identifier (a-zA-Z)");
    size_t start = ps_.index();
    while (is_id_char(ps_.current())) ps_.next();
    return std::string(ps_.slice(start, ps_.index()));
  }

  // The "id =" that starts a message, a term (after its "-") or an attribute.
  std::string identifier_and_equals() {
    std::string id = identifier();
    ps_.skip_blank_inline();
    ps_.expect_char('=', "\"=\"");
    return id;
  }

  // The value is optional as long as there is an attribute. The order of the calls follows the
  // source, since each one continues where the last left the cursor.
  Message message() {
    Message m;
    m.id = identifier_and_equals();
    m.value = maybe_pattern();
    m.attributes = attributes();
    if (!m.value && m.attributes.empty()) fail("expected a value or an attribute for \"" + m.id + "\"");
    return m;
  }

  Term term() {
    ps_.expect_char('-', "\"-\"");
    Term t;
    t.id = identifier_and_equals();
    auto value = maybe_pattern();
    // Unlike a message, a term cannot consist of attributes alone.
    if (!value) fail("expected a value for \"-" + t.id + "\"");
    t.value = std::move(*value);
    t.attributes = attributes();
    return t;
  }

  std::vector<Attribute> attributes() {
    std::vector<Attribute> out;
    // Blank lines before an attribute are allowed. If no "." follows, the look-ahead is dropped
    // and the cursor stays on the line end that entry_or_junk expects.
    ps_.peek_blank();
    while (ps_.current_peek() == '.') {
      // A line that only looks like an attribute ends the entry before it;
      // that line then fails on its own as junk.
      const size_t before = ps_.index();
      ps_.skip_to_peek();
      try {
        ps_.expect_char('.', "\".\"");
        Attribute a;
        a.id = identifier_and_equals();
        auto value = maybe_pattern();
        if (!value) fail("expected a value for the attribute \"" + a.id + "\"");
        a.value = std::move(*value);
        out.push_back(std::move(a));
      } catch (const SyntaxError&) {
        // Back to the end of the text before the attribute, so the entry still ends properly and
        // keeps the attributes read so far.
        ps_.set_index(before);
        break;
      }
      ps_.peek_blank();
    }
    ps_.reset_peek();
    return out;
  }

  // Accepts text on the same line, or a block that starts on a later line. When there is neither,
  // it returns none and has consumed nothing, so attributes() can start from the same place.
  std::optional<Pattern> maybe_pattern() {
    ps_.peek_blank_inline();
    if (ps_.current_peek() != kEol && ps_.current_peek() != kEof) {
      ps_.skip_to_peek();
      return pattern(false);
    }
    ps_.peek_blank_block();
    if (ps_.is_value_continuation()) {
      ps_.skip_to_peek();
      return pattern(true);
    }
    ps_.reset_peek();
    return std::nullopt;
  }

  Pattern pattern(bool block) {
    std::vector<Piece> pieces;
    // Stays at the maximum while no indented line has been seen. Text on the line of the "=" has
    // no indent to compare, so it does not take part.
    size_t common_indent = std::numeric_limits<size_t>::max();
    if (block) {
      std::string_view indent = ps_.skip_blank_inline();
      pieces.push_back(Piece{Piece::Kind::indent, std::string(indent), nullptr});
      common_indent = indent.size();
    }
    for (;;) {
      int c = ps_.current();
      if (c == kEof) break;
      if (c == kEol) {
        // Line ends come back as "\n", so CRLF sources give the same text. The blank lines are
        // kept only if the pattern continues after them.
        std::string blank_lines = ps_.peek_blank_block();
        if (ps_.is_value_continuation()) {
          ps_.skip_to_peek();
          std::string_view indent = ps_.skip_blank_inline();
          common_indent = std::min(common_indent, indent.size());
          pieces.push_back(Piece{Piece::Kind::indent, blank_lines + std::string(indent), nullptr});
          continue;
        }
        // Leaves the line end unread for the caller, which checks for it.
        ps_.reset_peek();
        break;
      }
      if (c == '{') {
        pieces.push_back(Piece{Piece::Kind::placeable, {}, placeable()});
        continue;
      }
      // Text runs stop before "}" without consuming it, so a brace that closes nothing arrives
      // here. In text it has to be written as a string literal, {"}"}.
      if (c == '}') fail("unbalanced closing brace");
      size_t start = ps_.index();
      while (ps_.current() != kEof && ps_.current() != kEol && ps_.current() != '{' && ps_.current() != '}') ps_.next();
      pieces.push_back(Piece{Piece::Kind::text, std::string(ps_.slice(start, ps_.index())), nullptr});
    }
    return dedent(std::move(pieces), common_indent);
  }

  // Removes the common indent of the continuation lines, joins neighbouring
  // text and drops trailing blanks of the whole pattern.
  static Pattern dedent(std::vector<Piece> pieces, size_t common_indent) {
    Pattern out;
    bool last_is_text = false;
    for (Piece& p : pieces) {
      if (p.kind == Piece::Kind::placeable) {
        out.elements.push_back(PatternElement{{}, std::move(p.expression)});
        last_is_text = false;
        continue;
      }
      if (p.kind == Piece::Kind::indent) {
        // The spaces are at the end of the piece, after the newlines, so shortening it takes
        // indent away and keeps the line breaks.
        p.value.resize(p.value.size() - std::min(common_indent, p.value.size()));
        if (p.value.empty()) continue;
      }
      if (last_is_text) {
        // Joining keeps a stretch of text in one element even when it spans several lines.
        out.elements.back().text += p.value;
      } else {
        out.elements.push_back(PatternElement{std::move(p.value), nullptr});
        last_is_text = true;
      }
    }
    if (last_is_text) {
      // Trims the last element only. After a placeable this can leave nothing, as with blanks
      // behind "{$x}", and then the element is removed.
      std::string& t = out.elements.back().text;
      while (!t.empty() && (t.back() == ' ' || t.back() == '\n' || t.back() == '\r')) t.pop_back();
      if (t.empty()) out.elements.pop_back();
    }
    return out;
  }

  ExpressionPtr placeable() {
    // Counts placeables directly inside each other as well as those inside variant texts, because
    // both come through here. The 65th level fails.
    if (++depth_ > kMaxDepth) fail("placeables nested too deeply");
    ps_.expect_char('{', "\"{\"");
    ps_.skip_blank();
    ExpressionPtr e = expression();
    ps_.expect_char('}', "\"}\"");
    --depth_;
    return e;
  }

  // Reads one inline expression and, if "->" follows, makes it the selector of a select
  // expression. Strings, numbers, variables, function calls and attributes of terms may select.
  ExpressionPtr expression() {
    ExpressionPtr selector = inline_expression();
    ps_.skip_blank();
    if (ps_.current() == '-') {
      if (ps_.peek() != '>') {
        // A "-" without ">" is no arrow. The cursor stays on it, and placeable() then fails for
        // lack of a closing brace.
        ps_.reset_peek();
        return selector;
      }
      ps_.reset_peek();
      using K = Expression::Kind;
      if (selector->kind == K::message_reference) {
        fail(selector->attribute.empty() ? "message references cannot be used as selectors"
                                         : "attributes of messages cannot be used as selectors");
      }
      if (selector->kind == K::term_reference && selector->attribute.empty()) fail("terms cannot be used as selectors");
      if (selector->kind == K::placeable) fail("placeables cannot be used as selectors");
      ps_.next();
      ps_.next();
      ps_.skip_blank_inline();
      ps_.expect_line_end();
      auto select = std::make_unique<Expression>();
      select->kind = K::select;
      select->inner = std::move(selector);
      select->variants = variants();
      return select;
    }
    // An attribute of a term may choose a variant but not be shown as text.
    if (selector->kind == Expression::Kind::term_reference && !selector->attribute.empty()) {
      fail("attributes of terms cannot be used as placeables");
    }
    return selector;
  }

  // Reads variants until a line starts with neither "[" nor "*[". Exactly one must be the default,
  // which the resolver falls back on when no key matches.
  std::vector<Variant> variants() {
    std::vector<Variant> out;
    bool has_default = false;
    ps_.skip_blank();
    while (ps_.is_variant_start()) {
      Variant v;
      if (ps_.current() == '*') {
        if (has_default) fail("a select expression can have only one default variant");
        ps_.next();
        v.is_default = true;
        has_default = true;
      }
      ps_.expect_char('[', "\"[\"");
      ps_.skip_blank();
      int c = ps_.current();
      if (c == kEof) fail("expected a variant key");
      // An identifier starts with a letter, so a digit or "-" is enough to tell a number key.
      if (is_digit(c) || c == '-') {
        v.key = VariantKey{true, number_text()};
      } else {
        v.key = VariantKey{false, identifier()};
      }
      ps_.skip_blank();
      ps_.expect_char(']', "\"]\"");
      auto value = maybe_pattern();
      if (!value) fail("expected a value for the variant");
      v.value = std::move(*value);
      out.push_back(std::move(v));
      // A variant takes up its whole line, so the "}" of the select has to stand on a later one;
      // on the same line pattern() refuses it as unbalanced.
      ps_.expect_line_end();
      ps_.skip_blank();
    }
    if (out.empty()) fail("expected at least one variant after \"->\"");
    if (!has_default) fail("expected a default variant");
    return out;
  }

  std::string digits() {
    size_t start = ps_.index();
    while (is_digit(ps_.current())) ps_.next();
    if (ps_.index() == start) fail("expected a digit (0-9)");
    return std::string(ps_.slice(start, ps_.index()));
  }

  // Keeps the text as written, since the fraction digits matter later: "1.50" is to be shown with
  // two. A dot must have digits after it, so "1." fails.
  std::string number_text() {
    std::string value;
    if (ps_.current() == '-') {
      ps_.next();
      value = "-";
    }
    value += digits();
    if (ps_.current() == '.') {
      ps_.next();
      value += "." + digits();
    }
    return value;
  }

  ExpressionPtr inline_expression() {
    using K = Expression::Kind;
    auto e = std::make_unique<Expression>();
    int c = ps_.current();
    if (c == '{') {
      e->kind = K::placeable;
      e->inner = placeable();
      return e;
    }
    // Has to come before the test for "-", or "-5" would be read as a term reference and fail for
    // want of a letter.
    if (ps_.is_number_start()) {
      e->kind = K::number_literal;
      e->value = number_text();
      return e;
    }
    if (c == '"') {
      e->kind = K::string_literal;
      e->value = string_literal();
      return e;
    }
    if (c == '$') {
      ps_.next();
      e->kind = K::variable_reference;
      e->value = identifier();
      return e;
    }
    if (c == '-') {
      ps_.next();
      e->kind = K::term_reference;
      e->value = identifier();
      if (ps_.current() == '.') {
        ps_.next();
        e->attribute = identifier();
      }
      // Blanks may stand between the name and "(". If no "(" follows they stay unread.
      ps_.peek_blank();
      if (ps_.current_peek() == '(') {
        ps_.skip_to_peek();
        e->arguments = call_arguments();
      } else {
        ps_.reset_peek();
      }
      return e;
    }
    if (is_id_start(c)) {
      e->value = identifier();
      ps_.peek_blank();
      if (ps_.current_peek() == '(') {
        // The parenthesis is what makes this a call, so the case of the name is checked here and
        // not in identifier(): "foo(" fails, while a plain "foo" is a message reference.
        bool upper = std::all_of(e->value.begin(), e->value.end(), [](char ch) {
          return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-';
        });
        if (!upper) fail("the callee has to be an upper-case identifier or a term");
        ps_.skip_to_peek();
        e->kind = K::function_reference;
        e->arguments = call_arguments();
        return e;
      }
      ps_.reset_peek();
      e->kind = K::message_reference;
      // The dot must follow the id directly; the look-ahead over blanks was dropped above.
      if (ps_.current() == '.') {
        ps_.next();
        e->attribute = identifier();
      }
      return e;
    }
    fail("expected an inline expression");
  }

  // Copies byte by byte, so UTF-8 text passes through unchanged. A literal cannot span lines.
  std::string string_literal() {
    ps_.expect_char('"', "'\"'");
    std::string out;
    for (;;) {
      int c = ps_.current();
      if (c == kEof || c == kEol) fail("unterminated string literal");
      if (c == '"') break;
      if (c == '\\') {
        ps_.next();
        escape(out);
        continue;
      }
      out.push_back(static_cast<char>(c));
      ps_.next();
    }
    ps_.next();
    return out;
  }

  void escape(std::string& out) {
    int c = ps_.current();
    if (c == '\\' || c == '"') {
      out.push_back(static_cast<char>(c));
      ps_.next();
      return;
    }
    if (c == 'u' || c == 'U') {
      int count = c == 'u' ? 4 : 6;
      ps_.next();
      char32_t code = 0;
      for (int i = 0; i < count; ++i) {
        int h = ps_.current();
        if (!is_hex_digit(h)) fail("invalid unicode escape sequence");
        code = code * 16 + static_cast<char32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
        ps_.next();
      }
      // Surrogates and values past U+10FFFF are not characters.
      if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = 0xFFFD;
      text::append_utf8(out, code);
      return;
    }
    fail("unknown escape sequence");
  }

  CallArguments call_arguments() {
    CallArguments args;
    std::vector<std::string> names;
    ps_.expect_char('(', "\"(\"");
    ps_.skip_blank();
    for (;;) {
      // Tested at the top of each round, which admits an empty list and a comma before the closing
      // parenthesis.
      if (ps_.current() == ')') break;
      ExpressionPtr e = inline_expression();
      ps_.skip_blank();
      if (ps_.current() == ':') {
        // The name was read as an expression before the ":" was seen. A bare identifier parses as
        // a message reference without an attribute, so no other kind can be a name.
        if (e->kind != Expression::Kind::message_reference || !e->attribute.empty()) {
          fail("the argument name has to be a simple identifier");
        }
        ps_.next();
        ps_.skip_blank();
        auto value = std::make_unique<Expression>();
        // Named values are literals, so passing them to a term cannot start further references.
        if (ps_.is_number_start()) {
          value->kind = Expression::Kind::number_literal;
          value->value = number_text();
        } else if (ps_.current() == '"') {
          value->kind = Expression::Kind::string_literal;
          value->value = string_literal();
        } else {
          fail("expected a literal");
        }
        if (std::find(names.begin(), names.end(), e->value) != names.end()) fail("named arguments must be unique");
        names.push_back(e->value);
        args.named.push_back(NamedArgument{e->value, std::move(value)});
      } else {
        if (!names.empty()) fail("positional arguments must not follow named arguments");
        args.positional.push_back(std::move(e));
      }
      ps_.skip_blank();
      if (ps_.current() == ',') {
        ps_.next();
        ps_.skip_blank();
        continue;
      }
      break;
    }
    ps_.expect_char(')', "\")\"");
    return args;
  }

  Stream ps_;
  int depth_ = 0;
};

}  // namespace

// The tree and the junk hold copies of their text, so the source has to live only until this
// returns.
Resource parse(std::string_view source) { return Parser(source).parse(); }

}  // namespace vk::i18n::fluent
