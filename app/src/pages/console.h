// The developer console: the Console tab's scroll-back over a one-line
// command input with history and completion, and the program's message
// board: every pushed line is shown there and logged under target "console".
// UI thread only; workers send AppEvent Log instead.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::pages {

class DevConsole {
 public:
  static constexpr size_t kMaxLines = 2000;
  static constexpr size_t kMaxSuggestions = 5;

  // The three greeting lines.
  DevConsole();

  // Appends the text's lines (split at "\n"; a "\r" right before "\n" goes
  // with it), logs each, keeps the newest 2,000 and scrolls to the end.
  void push(std::string_view text);
  // Empties the scroll-back only.
  void clear();

  // Draws the console into the current UI area; returns the command the user
  // submitted in this frame. plugin_names complete "plugin" commands; hint is
  // the input's placeholder text in the UI language.
  std::optional<std::string> show(const std::vector<std::string>& plugin_names, const std::string& hint);

  // The steps behind the keys, used by show (and by tests).
  void on_arrow_up();
  void on_arrow_down();
  // Tab: the text that replaces the input, when there are suggestions.
  std::optional<std::string> tab_replacement() const;
  // Enter: the submitted command, or none (an empty input, or a highlighted
  // suggestion, which replaces the input instead).
  std::optional<std::string> on_enter();
  void replace_input(std::string text);
  // Recomputes the suggestions when the input changed since the last time.
  void update_completion(const std::vector<std::string>& plugin_names);

  const std::deque<std::string>& lines() const { return lines_; }
  const std::string& input() const { return input_; }
  void set_input(std::string text) { input_ = std::move(text); }
  const std::vector<std::string>& history() const { return history_; }
  size_t history_pos() const { return history_pos_; }
  const std::vector<std::string>& suggestions() const { return suggestions_; }
  std::optional<size_t> selected() const { return selected_; }
  void select(std::optional<size_t> index) { selected_ = index; }
  bool scroll_to_bottom() const { return scroll_to_bottom_; }

 private:
  struct InputCallback;
  friend struct InputCallback;

  std::deque<std::string> lines_;
  std::string input_;
  std::vector<std::string> history_;
  size_t history_pos_ = 0;
  std::vector<std::string> suggestions_;
  std::optional<size_t> selected_;
  std::string last_input_;
  bool scroll_to_bottom_ = true;

  // Drawing state across frames.
  std::vector<char> edit_buffer_;
  bool field_had_focus_ = false;
  bool popup_hovered_ = false;
  bool want_focus_ = false;
  bool cursor_to_end_ = false;
};

}  // namespace vk::pages
