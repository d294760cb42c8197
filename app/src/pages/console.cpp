/*
 * Keeps the console's scroll-back, command history and completion apart from their drawing. The
 * drawing code copies the edited text into the input, passes keys to the methods here and then
 * calls update_completion. That method acts when the input differs from the last input seen;
 * methods that change the input themselves update both, so a recalled or completed text does not
 * reopen the suggestion list. The history position runs from 0 to the history's size, where the
 * size means the empty line below the newest command.
 */
#include "pages/console.h"

#include "utils/logging.h"
#include "utils/text.h"

namespace vk::pages {
namespace {

// Plugin commands that take a name end in a blank, so completing one leaves the input ready for
// that name.
constexpr std::string_view kCommands[] = {"help",         "info",           "server",         "webview",
                                          "plugin load ", "plugin reload ", "plugin unload ", "plugins list",
                                          "clear",        "quit",           "restart"};

// Longest common prefix in whole characters.
std::string common_prefix(const std::vector<std::string>& items) {
  // Needs at least one item. Comparison is by bytes: "é" (C3 A9) and "è" (C3 A8) share C3, and the
  // step back below then shortens the prefix to nothing.
  std::string_view first = items.front();
  size_t len = first.size();
  for (const auto& s : items) {
    size_t n = 0;
    while (n < len && n < s.size() && s[n] == first[n]) ++n;
    len = n;
  }
  // Never end inside a multi-byte character.
  while (len > 0 && len < first.size() && (static_cast<unsigned char>(first[len]) & 0xC0) == 0x80) --len;
  return std::string(first.substr(0, len));
}

}  // namespace

DevConsole::DevConsole()
    : lines_{"[Console] Vostel Developer Console Initialized.", "[Console] Type 'info' for diagnostic details.",
             "[Console] Type 'help' for a list of commands."} {}

void DevConsole::push(std::string_view text) {
  auto log = logging::target("console");
  size_t start = 0;
  // A newline at the very end adds no empty line: "a\n" gives one line, while "a\n\nb" gives
  // three.
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    log->info("{}", line);
    lines_.emplace_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  if (lines_.size() > kMaxLines)
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<long>(lines_.size() - kMaxLines));
  scroll_to_bottom_ = true;
}

void DevConsole::clear() { lines_.clear(); }

void DevConsole::on_arrow_up() {
  if (!suggestions_.empty()) {
    // Moves up and wraps: with nothing selected, or the first entry selected, the last one is
    // taken.
    selected_ = (!selected_ || *selected_ == 0) ? suggestions_.size() - 1 : *selected_ - 1;
    return;
  }
  if (history_.empty()) return;
  if (history_pos_ > 0) {
    --history_pos_;
    input_ = history_[history_pos_];
  }
  // Marks the recalled command as already seen, so update_completion offers nothing for it and the
  // next arrow key keeps walking the history.
  last_input_ = input_;
}

void DevConsole::on_arrow_down() {
  if (!suggestions_.empty()) {
    selected_ = (!selected_ || *selected_ + 1 >= suggestions_.size()) ? 0 : *selected_ + 1;
    return;
  }
  if (history_.empty()) return;
  // With three commands, going down from position 2 leads to position 3 and an empty input.
  if (history_pos_ + 1 < history_.size()) {
    ++history_pos_;
    input_ = history_[history_pos_];
  } else {
    history_pos_ = history_.size();
    input_.clear();
  }
  last_input_ = input_;
}

std::optional<std::string> DevConsole::tab_replacement() const {
  if (suggestions_.empty()) return std::nullopt;
  std::string prefix = common_prefix(suggestions_);
  // For "pl" the four plugin commands share "plugin", which is longer and is used. When the shared
  // part adds nothing, the highlighted suggestion or the first one is taken.
  if (text::utf8_length(prefix) > text::utf8_length(input_)) return prefix;
  return suggestions_[selected_.value_or(0)];
}

std::optional<std::string> DevConsole::on_enter() {
  if (selected_ && *selected_ < suggestions_.size()) {
    replace_input(suggestions_[*selected_]);
    return std::nullopt;
  }
  std::string command(text::trim(input_));
  if (command.empty()) return std::nullopt;
  push("> " + command);
  history_.push_back(command);
  history_pos_ = history_.size();
  input_.clear();
  last_input_.clear();
  suggestions_.clear();
  selected_.reset();
  return command;
}

// The text is taken by value because on_enter passes an element of the suggestions, which are
// cleared here before the function ends.
void DevConsole::replace_input(std::string text) {
  input_ = std::move(text);
  last_input_ = input_;
  suggestions_.clear();
  selected_.reset();
  want_focus_ = true;
  cursor_to_end_ = true;
}

void DevConsole::update_completion(const std::vector<std::string>& plugin_names) {
  if (input_ == last_input_) return;
  last_input_ = input_;
  suggestions_.clear();
  selected_.reset();
  if (input_.empty()) return;
  for (std::string_view c : kCommands) {
    if (c.starts_with(input_)) suggestions_.emplace_back(c);
  }
  if (input_.size() >= 7 && input_.starts_with("plugin ")) {
    // The second blank-separated piece exactly as typed (partial or empty).
    size_t first_blank = input_.find(' ');
    // For "plugin load ab" the blanks are at 6 and 11, so the word is "load" and a plugin "abc"
    // gives the candidate "plugin load abc".
    size_t second_blank = input_.find(' ', first_blank + 1);
    std::string word = input_.substr(
        first_blank + 1, second_blank == std::string::npos ? std::string::npos : second_blank - first_blank - 1);
    for (const auto& name : plugin_names) {
      std::string candidate = "plugin " + word + " " + name;
      if (!candidate.starts_with(input_)) continue;
      if (std::find(suggestions_.begin(), suggestions_.end(), candidate) != suggestions_.end()) continue;
      suggestions_.push_back(std::move(candidate));
    }
  }
  // Commands were added before plugin names, so the names are the first to be cut.
  if (suggestions_.size() > kMaxSuggestions) suggestions_.resize(kMaxSuggestions);
}

}  // namespace vk::pages
