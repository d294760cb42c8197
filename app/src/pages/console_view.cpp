// Drawing the developer console with Dear ImGui.
#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "pages/console.h"
#include "ui/text_pieces.h"

namespace vk::pages {
namespace {

constexpr float kSuggestionTextSize = 12.0f;
constexpr float kSuggestionPadding = 4.0f;

}  // namespace

// Tab, the arrows and the buffer's growth reach the console while the field
// is being edited.
struct DevConsole::InputCallback {
  static int run(ImGuiInputTextCallbackData* d) {
    auto* self = static_cast<DevConsole*>(d->UserData);
    auto set_text = [&](const std::string& text) {
      d->DeleteChars(0, d->BufTextLen);
      d->InsertChars(0, text.data(), text.data() + text.size());
      d->CursorPos = d->SelectionStart = d->SelectionEnd = d->BufTextLen;
    };
    switch (d->EventFlag) {
      case ImGuiInputTextFlags_CallbackResize:
        self->edit_buffer_.resize(static_cast<size_t>(d->BufSize));
        d->Buf = self->edit_buffer_.data();
        break;
      case ImGuiInputTextFlags_CallbackCompletion:
        self->input_.assign(d->Buf, static_cast<size_t>(d->BufTextLen));
        if (auto replacement = self->tab_replacement()) {
          self->replace_input(*replacement);
          // The field has the focus already; set_text puts the cursor at the end.
          self->cursor_to_end_ = false;
          self->want_focus_ = false;
          set_text(self->input_);
        }
        break;
      case ImGuiInputTextFlags_CallbackHistory: {
        self->input_.assign(d->Buf, static_cast<size_t>(d->BufTextLen));
        std::string before = self->input_;
        if (d->EventKey == ImGuiKey_UpArrow) self->on_arrow_up();
        if (d->EventKey == ImGuiKey_DownArrow) self->on_arrow_down();
        if (self->input_ != before) set_text(self->input_);
        break;
      }
      case ImGuiInputTextFlags_CallbackAlways:
        if (self->cursor_to_end_) {
          d->CursorPos = d->SelectionStart = d->SelectionEnd = d->BufTextLen;
          self->cursor_to_end_ = false;
        }
        break;
      default: break;
    }
    return 0;
  }
};

std::optional<std::string> DevConsole::show(const std::vector<std::string>& plugin_names, const std::string& hint) {
  std::optional<std::string> submitted;

  // Scroll-back.
  float height = std::max(ImGui::GetContentRegionAvail().y - 32.0f - 8.0f, 60.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
  ImGui::BeginChild("console_scroll", ImVec2(0, height), true);
  ImGui::PushTextWrapPos(0.0f);
  for (const auto& line : lines_) ui::text_unformatted(line);
  ImGui::PopTextWrapPos();
  if (scroll_to_bottom_) ImGui::SetScrollHereY(1.0f);
  ImGui::EndChild();
  ImGui::PopStyleVar();
  scroll_to_bottom_ = false;
  ImGui::Dummy(ImVec2(0, 4));

  // The command input.
  if (edit_buffer_.size() < input_.size() + 1 || edit_buffer_.size() < 256) {
    edit_buffer_.resize(std::max<size_t>(input_.size() + 1, 256));
  }
  std::memcpy(edit_buffer_.data(), input_.c_str(), input_.size() + 1);
  if (want_focus_) {
    ImGui::SetKeyboardFocusHere();
    want_focus_ = false;
  }
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackHistory |
                              ImGuiInputTextFlags_CallbackAlways | ImGuiInputTextFlags_CallbackResize;
  // With suggestions listed, Tab completes instead of moving to the next widget.
  if (!suggestions_.empty()) flags |= ImGuiInputTextFlags_CallbackCompletion;
  ImGui::SetNextItemWidth(-FLT_MIN);
  bool entered = ImGui::InputTextWithHint("##console_input", hint.c_str(), edit_buffer_.data(), edit_buffer_.size(),
                                          flags, &InputCallback::run, this);
  input_.assign(edit_buffer_.data());
  if (entered) {
    submitted = on_enter();
    // Enter ended the editing: ask the focus back at once, so that what the
    // user types next is not lost in a frame without a text field.
    ImGui::SetKeyboardFocusHere(-1);
    want_focus_ = false;
  }
  ImVec2 field_min = ImGui::GetItemRectMin();
  float field_width = ImGui::GetItemRectSize().x;
  float field_bottom = ImGui::GetItemRectMax().y;
  bool field_active = ImGui::IsItemActive();

  // Suggestions stand under the field while it has the focus (or while the
  // pointer is on them, so that a click reaches them); above it when the
  // window ends too soon below.
  std::optional<std::string> chosen;
  bool popup_hovered = false;
  if (!suggestions_.empty() && (field_had_focus_ || popup_hovered_)) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const auto rows = static_cast<float>(suggestions_.size());
    float list_height = rows * kSuggestionTextSize + (rows - 1) * style.ItemSpacing.y + 2 * kSuggestionPadding;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    bool fits_below = field_bottom + list_height <= vp->WorkPos.y + vp->WorkSize.y;
    ImGui::SetNextWindowPos(ImVec2(field_min.x, fits_below ? field_bottom : field_min.y), ImGuiCond_Always,
                            ImVec2(0, fits_below ? 0.0f : 1.0f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(field_width, 0), ImVec2(FLT_MAX, FLT_MAX));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kSuggestionPadding, kSuggestionPadding));
    ImGuiWindowFlags wf = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                          ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("console_suggestions", nullptr, wf)) {
      ImGui::SetWindowFontScale(kSuggestionTextSize / ImGui::GetFont()->FontSize);
      for (size_t i = 0; i < suggestions_.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(suggestions_[i].c_str(), selected_ == i)) chosen = suggestions_[i];
        ImGui::PopID();
      }
      // An entry being pressed blocks the plain hover test, and a list that
      // went away then would never see the click end.
      popup_hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    }
    ImGui::End();
    ImGui::PopStyleVar();
  }
  popup_hovered_ = popup_hovered;
  field_had_focus_ = field_active;

  if (chosen) replace_input(*chosen);
  update_completion(plugin_names);
  return submitted;
}

}  // namespace vk::pages
