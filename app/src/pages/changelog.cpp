/*
 * Turns the plain text of release notes into tagged rows and draws them in a centred ImGui window.
 * The window function calls the entry function, which parses the notes again each time it draws
 * and keeps nothing between frames. Parser and drawing both walk the same table, so a new tag
 * needs an entry there and a value in the enum. A line without a known tag still becomes a row and
 * is drawn without a label.
 */
#include "pages/changelog.h"

#include <imgui.h>

#include "i18n/lookup.h"
#include "ui/text_pieces.h"
#include "ui/ui_fonts.h"
#include "utils/text.h"

namespace vk::pages {
namespace {

struct TagLook {
  std::string_view prefix;
  // Joins the two uses of the table: parsing finds an entry by its prefix, drawing finds it again
  // by this value.
  ChangelogTag tag;
  const char* message;
  ImVec4 colour;
};

const TagLook kTags[] = {
    {"[Added]", ChangelogTag::added, "changelog-added", ImVec4(46 / 255.0f, 204 / 255.0f, 113 / 255.0f, 1)},
    {"[Fixed]", ChangelogTag::fixed, "changelog-fixed", ImVec4(52 / 255.0f, 152 / 255.0f, 219 / 255.0f, 1)},
    {"[Removed]", ChangelogTag::removed, "changelog-removed", ImVec4(231 / 255.0f, 76 / 255.0f, 60 / 255.0f, 1)},
};

// A wrapping row: the words of `text` placed one after another, each moving
// to the next line when it no longer fits.
void wrapped_words(std::string_view text) {
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    // Two blanks in a row give an empty word, which is skipped, so runs of blanks shrink to the
    // normal item spacing.
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    std::string word(text.substr(start, end - start));
    if (!word.empty()) {
      if (!first) {
        float width = ImGui::CalcTextSize(word.c_str()).x;
        // SameLine has to come before the measurement: only then does the available width tell
        // what is left to the right of the previous word.
        ImGui::SameLine();
        if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
      }
      ImGui::TextUnformatted(word.c_str());
      first = false;
    }
    start = end + 1;
  }
}

}  // namespace

std::vector<ChangelogRow> changelog_rows(std::string_view changelog) {
  std::vector<ChangelogRow> rows;
  size_t start = 0;
  // The bound includes the size itself, so empty notes still take one pass. That pass sees an
  // empty line and adds no row.
  while (start <= changelog.size()) {
    size_t end = changelog.find('\n', start);
    if (end == std::string_view::npos) end = changelog.size();
    std::string_view line = text::trim(changelog.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    ChangelogRow row{ChangelogTag::none, std::string(line)};
    for (const TagLook& look : kTags) {
      if (!line.starts_with(look.prefix)) continue;
      std::string_view rest = text::trim(line.substr(look.prefix.size()));
      while (rest.starts_with(':')) rest.remove_prefix(1);
      // For "[Fixed]: crash" the rest is ": crash"; dropping the colon leaves " crash", and this
      // second trim gives "crash". A bare "[Fixed]" keeps its tag with an empty text.
      row = {look.tag, std::string(text::trim(rest))};
      break;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void changelog_entry_ui(const events::ChangelogEntry& entry) {
  ImFont* heading = ui::ui_fonts().heading;
  // The heading font may be null; push and pop test the same pointer so that they stay paired.
  if (heading) ImGui::PushFont(heading);
  ui::text_unformatted(i18n::i18n_text_with_args("changelog-heading", {{"version", entry.version}}));
  if (heading) ImGui::PopFont();
  if (!entry.release_date.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::SetWindowFontScale(0.85f);
    ui::text_unformatted(entry.release_date);
    // The scale belongs to the window and would otherwise carry on into the rows below.
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopStyleColor();
  }
  ImGui::Dummy(ImVec2(0, 8));
  for (const ChangelogRow& row : changelog_rows(entry.changelog)) {
    bool first = true;
    for (const TagLook& look : kTags) {
      if (look.tag != row.tag) continue;
      ImGui::PushStyleColor(ImGuiCol_Text, look.colour);
      ImGui::TextUnformatted(i18n::i18n_text(look.message).c_str());
      ImGui::PopStyleColor();
      // Records that a label was drawn, so the text joins its line. A row tagged none matches no
      // table entry and starts on a line of its own.
      first = false;
    }
    if (row.text.empty()) continue;
    if (!first) ImGui::SameLine();
    wrapped_words(row.text);
  }
}

bool changelog_window_ui(const events::ChangelogEntry& entry) {
  bool open = true;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_FirstUseEver);
  // ImGui takes the window's identity from the part after "###", so it stays the same window when
  // the translated title changes.
  std::string title = i18n::i18n_text("changelog-title") + "###kova_changelog_window";
  if (ImGui::Begin(title.c_str(), &open,
                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                       ImGuiWindowFlags_NoSavedSettings)) {
    changelog_entry_ui(entry);
  }
  // ImGui requires End even when Begin returned false.
  ImGui::End();
  return open;
}

}  // namespace vk::pages
