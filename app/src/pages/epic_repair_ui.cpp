/*
 * Draws the prompt and the result of the Epic connection repair from a state owned by the caller.
 * In each call a finished result is collected first, then the prompt and the result are drawn
 * independently of each other. Clicks go back through the state or the start callback, so the
 * drawing functions keep nothing themselves.
 */
#include "pages/epic_repair_ui.h"

#include <imgui.h>

#include <string>

#include "i18n/lookup.h"
#include "ui/text_pieces.h"

namespace vk::pages {
namespace {

constexpr ImGuiWindowFlags kFixedWindow = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                          ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                                          ImGuiWindowFlags_NoSavedSettings;

// Returns whether the contents should be drawn; the caller must call End in both cases. No open
// flag is passed, so the window has no close button and is left through its own buttons.
bool begin_centred(const std::string& title, const char* id) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  return ImGui::Begin((title + "###" + id).c_str(), nullptr, kFixedWindow);
}

}  // namespace

void epic_repair_prompt_ui(desktop::EpicRepairState& state, const std::function<void()>& start) {
  ImGui::TextUnformatted(i18n::i18n_text("epic-connection-rocket-league-must-close-to-repair").c_str());
  if (ImGui::Button((i18n::i18n_text("plugin-delete-prompt-yes") + "###yes").c_str())) {
    // The prompt is not closed here: whether it stays open after Yes depends on what start does to
    // the state.
    start();
    return;
  }
  ImGui::SameLine();
  if (ImGui::Button((i18n::i18n_text("plugin-delete-prompt-no") + "###no").c_str())) state.prompt_open = false;
}

bool epic_repair_result_ui(const desktop::EpicRepairResult& result) {
  if (result.error) {
    ui::text_unformatted(
        i18n::i18n_text_with_args("epic-connection-could-not-repair-the-epic-connection", {{"error", *result.error}}));
  } else {
    ImGui::TextUnformatted(i18n::i18n_text("epic-connection-epic-connection-repaired").c_str());
  }
  return ImGui::Button((i18n::i18n_text("btn-ok") + "###ok").c_str());
}

void epic_connection_window(desktop::EpicRepairState& state, const std::function<void()>& start) {
  // Done before the checks below, so that they see the state as collection left it.
  desktop::collect_epic_repair_result(state);
  if (state.prompt_open) {
    if (begin_centred(i18n::i18n_text("action-fix-epic-connection"), "kova_epic_repair_prompt")) {
      epic_repair_prompt_ui(state, start);
    }
    ImGui::End();
  }
  if (state.last_result) {
    bool ok = false;
    const char* title = state.last_result->error ? "action-fix-epic-connection"
                                                 : "epic-connection-epic-connection-repaired";
    if (begin_centred(i18n::i18n_text(title), "kova_epic_repair_result")) {
      ok = epic_repair_result_ui(*state.last_result);
    }
    ImGui::End();
    // The result is dropped after its window has ended, since the drawing above reads it by
    // reference.
    if (ok) state.last_result.reset();
  }
}

}  // namespace vk::pages
