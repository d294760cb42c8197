#include "config/ini.h"

#include "utils/files.h"
#include "utils/text.h"

namespace vk::config::ini {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a key or value from s[i] up to the end of its line, undoing quotes
// and escapes; a backslash before the line break joins the next line. Blanks
// around the text are dropped unless quoted or escaped. Leaves i on the line
// break (or the end).
Result<std::string> read_text(std::string_view s, size_t& i, size_t line_no) {
  while (i < s.size() && is_blank(s[i])) ++i;
  std::string out;
  size_t keep = 0;  // out's length up to its last character that is not a trailing blank
  char quote = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\n' || (c == '\r' && (i + 1 == s.size() || s[i + 1] == '\n'))) {
      break;
    }
    ++i;
    if (c == '\\') {
      if (i == s.size()) break;
      char e = s[i++];
      switch (e) {
        case '\n': continue;
        case '\r':
          if (i < s.size() && s[i] == '\n') ++i;
          continue;
        case '0': out += '\0'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 'x': {
          char32_t code = 0;
          size_t n = 0;
          for (; n < 4 && i + n < s.size() && hex_digit(s[i + n]) >= 0; ++n) code = code * 16 + hex_digit(s[i + n]);
          if (n < 4) {
            out += 'x';  // not a code: the letter alone, like any other escaped letter
            break;
          }
          i += 4;
          if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;  // half a pair is no character
          text::append_utf8(out, code);
          break;
        }
        default: out += e;
      }
      keep = out.size();
      continue;
    }
    if (quote == 0 && (c == '"' || c == '\'')) {
      quote = c;
      keep = out.size();
      continue;
    }
    if (quote != 0 && c == quote) {
      quote = 0;
      keep = out.size();
      continue;
    }
    out += c;
    if (quote != 0 || !is_blank(c)) keep = out.size();
  }
  if (quote != 0) return fail("line " + std::to_string(line_no) + ": quote not closed");
  out.resize(keep);
  return out;
}

}  // namespace

const std::string* Document::get(std::string_view section, std::string_view key) const {
  const std::string* found = nullptr;
  for (const Section& s : sections) {
    if (s.name != section) continue;
    for (const Entry& e : s.entries) {
      if (e.key == key) found = &e.value;
    }
  }
  return found;
}

std::vector<const Entry*> Document::entries_of(std::string_view section) const {
  std::vector<const Entry*> out;
  for (const Section& s : sections) {
    if (s.name != section) continue;
    for (const Entry& e : s.entries) out.push_back(&e);
  }
  return out;
}

Result<Document> parse(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Document doc;
  doc.sections.push_back(Section{});
  size_t i = 0;
  size_t line_no = 0;
  while (i < text.size()) {
    ++line_no;
    size_t end = text.find('\n', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(i, end - i);
    if (line.ends_with('\r')) line.remove_suffix(1);
    size_t start = 0;
    while (start < line.size() && is_blank(line[start])) ++start;

    if (start == line.size() || line[start] == ';' || line[start] == '#') {
      i = end + 1;
      continue;
    }
    if (line[start] == '[') {
      size_t close = line.find(']', start);
      if (close == std::string_view::npos) return fail("line " + std::to_string(line_no) + ": section header without ]");
      std::string_view name = line.substr(start + 1, close - start - 1);
      while (!name.empty() && is_blank(name.front())) name.remove_prefix(1);
      while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
      doc.sections.push_back(Section{std::string(name), {}});
      i = end + 1;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      i = end + 1;
      continue;
    }
    size_t k = 0;
    auto key = read_text(line.substr(start, eq - start), k, line_no);
    if (!key) return std::unexpected(key.error());
    // The value may run over joined lines, so it is read from the whole text.
    i += eq + 1;
    const size_t first_line = line_no;
    const size_t value_start = i;
    auto value = read_text(text, i, first_line);
    if (!value) return std::unexpected(value.error());
    for (size_t p = value_start; p < i; ++p) line_no += text[p] == '\n' ? 1 : 0;
    doc.sections.back().entries.push_back(Entry{std::move(*key), std::move(*value)});
    // Skip past the line break that ended the value.
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
  }
  return doc;
}

Result<Document> load(const std::filesystem::path& path) {
  auto bytes = files::read_all(path, files::kTextFileCap);
  if (!bytes) return std::unexpected(bytes.error());
  return parse(*bytes);
}

}  // namespace vk::config::ini
