/*
 * Draws the plugin installation window, which offers a catalogue or a zip file. The catalogue side
 * does no downloading itself: it leaves fetch, banner and install requests in the state and draws
 * whatever list, error and banners it finds there. The zip side is finished here: the picker is
 * polled each time the window's contents are drawn, then the archive is unpacked and the plugins
 * are loaded. Enabling and disabling wait until the cards are drawn. Closing the window or
 * finishing a zip installation resets the state, except for waiting requests and the mark of a
 * running download.
 */
#include "pages/install_modal.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cmath>

#include "config/config.h"
#include "i18n/lookup.h"
#include "pages/console.h"
#include "plugins/catalogue_download.h"
#include "plugins/manager.h"
#include "ui/icons.h"
#include "ui/image_cache.h"
#include "ui/text_pieces.h"
#include "utils/text.h"

namespace vk::pages {
namespace {

constexpr unsigned kPerPage = 10;
constexpr size_t kDescriptionMax = 120;
// 117 characters and the three dots make up the limit of 120.
constexpr size_t kDescriptionCut = 117;
const ImVec2 kCatalogueSize(900, 550);
const ImVec2 kChoiceSize(350, 160);
const ImVec2 kTileSize(160, 120);
const ImVec2 kBannerSize(160, 72);
constexpr float kListHeight = 360;
constexpr float kCardMinHeight = 76;
constexpr float kCardMargin = 8;
const ImVec4 kErrorColour(1.0f, 128 / 255.0f, 128 / 255.0f, 1.0f);

void text(std::string_view s) { ui::text_unformatted(s); }

std::string label(const char* message, const char* id) { return i18n::i18n_text(message) + "###" + id; }

// Returns a reference to one of its arguments, so the fallback must outlive the use; a temporary
// would dangle.
const std::string& or_text(const std::optional<std::string>& value, const std::string& fallback) {
  return value ? *value : fallback;
}

// A turning arc in a box of the given size.
void loading_indicator(ImVec2 size) {
  ImVec2 at = ImGui::GetCursorScreenPos();
  // Drawing into the draw list does not move the cursor, so the box is reserved as an item of its
  // own.
  ImGui::Dummy(size);
  float radius = std::min(size.x, size.y) / 4;
  ImVec2 centre(at.x + size.x / 2, at.y + size.y / 2);
  // The start angle grows by 6 radians a second, nearly one turn. The arc spans 4.5 of about 6.28
  // radians, and the gap makes the turning visible.
  float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->PathArcTo(centre, radius, start, start + 4.5f, 24);
  draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 3);
}

// What the cards asked for in this frame; the last of each kind wins.
struct CardRequests {
  std::optional<std::string> enable;
  std::optional<std::string> disable;
  std::optional<std::string> install;
};

// Each branch fills the same 160 by 72 box, so a card's layout does not shift when its banner
// arrives or fails.
void banner(InstallModalState& state, const ev::CatalogueEntry& entry) {
  auto found = entry.banner_path && !entry.banner_path->empty() ? state.banner_cache.find(*entry.banner_path)
                                                                : state.banner_cache.end();
  if (found == state.banner_cache.end() || found->second.state == BannerState::failed) {
    ImGui::Dummy(kBannerSize);
    return;
  }
  if (found->second.state == BannerState::loading) {
    loading_indicator(kBannerSize);
    return;
  }
  // The cache path is part of the texture's key, which keeps banners apart. The bytes are read
  // unchecked: an entry that is neither loading nor failed must hold them.
  auto texture = ui::image_cache().texture(fmt::format("bytes://plugin/{}", found->first), *found->second.bytes);
  if (texture && texture->texture != 0) {
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture->texture)), kBannerSize);
  } else {
    ImGui::Dummy(kBannerSize);
  }
}

void card(PageContext& context, InstallModalState& state, const ev::CatalogueEntry& entry, CardRequests& requests) {
  // Static because or_text hands out references to these fallbacks.
  static const std::string kUnknown = "Unknown";
  static const std::string kNoVersion = "?";
  static const std::string kEmpty;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  float width = ImGui::GetContentRegionAvail().x;
  ImVec2 start = ImGui::GetCursorScreenPos();
  // Measured in window coordinates for SetCursorPosX below, while start is in screen coordinates
  // for the draw list; the two must not be mixed.
  float right = ImGui::GetCursorPosX() + width - kCardMargin;
  // The border's height is known only after the contents are laid out. They go into channel 1, and
  // the border is added later to channel 0, which is drawn beneath them.
  draw->ChannelsSplit(2);
  draw->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + kCardMargin, start.y + kCardMargin));
  ImGui::BeginGroup();
  banner(state, entry);
  ImGui::SameLine(0, 4);

  // Leaves 88 points beside the text for the button, but never makes the column narrower than 150.
  float column = std::max(ImGui::GetContentRegionAvail().x - 88, 150.0f);
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + column);
  text(fmt::format("{} v{}", or_text(entry.name, kUnknown), or_text(entry.version, kNoVersion)));
  text(i18n::i18n_text_with_args("vostel-install-by-author", {{"author", or_text(entry.author, kUnknown)}}));
  ImGui::PopTextWrapPos();
  const std::string& short_text = or_text(entry.short_description, kEmpty);
  // Drawn, not laid out: a long line is cut at the column's edge and never
  // widens the card's row, which would push its button out of sight.
  ImVec2 area = ImGui::GetCursorScreenPos();
  const ImVec2 area_end(area.x + column, area.y + 34);
  const std::string description = card_description(short_text);
  const char* text_end = description.c_str() + description.size();
  // The plain form: text after "##" is shown too.
  ImGui::RenderTextClippedEx(draw, area, area_end, description.c_str(), text_end, nullptr, ImVec2(0, 0), nullptr);
  // RenderTextClippedEx skips ImGui's text logging, so the description is handed to the log here.
  if (GImGui->LogEnabled) ImGui::LogRenderedText(&area, description.c_str(), text_end);
  // Takes up the space of the drawn text and is also the item that the hover test below asks
  // about.
  ImGui::Dummy(ImVec2(column, 34));
  if (ImGui::IsItemHovered()) {
    const std::string& hover =
        entry.long_description && !entry.long_description->empty() ? *entry.long_description : short_text;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(400);
    text(hover);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  ImGui::EndGroup();

  // The button stands at the card's right edge.
  CardButton button = catalog_item_button(context.plugins.records, state.installing_plugin_id, entry.id);
  // Indexed by the button's kind, so the order must follow the values of CardButtonKind.
  static constexpr const char* kMessages[] = {"vostel-install-install", "vostel-install-installing",
                                              "vostel-install-enable", "vostel-install-disable"};
  std::string caption = label(kMessages[static_cast<int>(button.kind)], "card_action");
  // The true argument leaves out what follows "##", so the hidden identifier does not widen the
  // button.
  float button_width = ImGui::CalcTextSize(caption.c_str(), nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
  ImGui::SameLine();
  // Whole at the card's right edge, whatever the text beside it holds.
  ImGui::SetCursorPosX(right - button_width);
  ImGui::BeginDisabled(!button.enabled);
  if (ImGui::Button(caption.c_str())) {
    // A click is only noted here; carry_out acts after the cards are drawn, because they read the
    // plugin records that enabling or disabling works on.
    switch (button.kind) {
      case CardButtonKind::disable: requests.disable = button.slug; break;
      case CardButtonKind::enable: requests.enable = button.slug; break;
      case CardButtonKind::install: requests.install = entry.id; break;
      case CardButtonKind::installing: break;
    }
  }
  ImGui::EndDisabled();
  ImGui::EndGroup();
  // Gives the card its minimum height: start + 8 + 76 - 16 is start + 68, and the lower margin of
  // 8 makes 76.
  float bottom = std::max(ImGui::GetItemRectMax().y, start.y + kCardMargin + kCardMinHeight - 2 * kCardMargin);
  ImVec2 end(start.x + width, bottom + kCardMargin);
  draw->ChannelsSetCurrent(0);
  draw->AddRect(start, end, ImGui::GetColorU32(ImGuiCol_Border), ImGui::GetStyle().FrameRounding);
  draw->ChannelsMerge();
  // Continues below the border, wherever the button left the cursor, and the next item adds a gap
  // of 4 points.
  ImGui::SetCursorScreenPos(ImVec2(start.x, end.y));
  ImGui::Dummy(ImVec2(width, 4));
}

void carry_out(PageContext& context, InstallModalState& state, const CardRequests& requests) {
  if (requests.enable) {
    bool loaded = plugins::set_plugin_enabled(context.plugins, *requests.enable, true, context.config);
    // Saved even when the plugin failed to load.
    context.save_config();
    context.console.push(loaded ? fmt::format("[Core] Enabled '{}'.", *requests.enable)
                                : fmt::format("[Core] '{}' failed to load (syntax/import error).", *requests.enable));
  }
  if (requests.disable) {
    plugins::set_plugin_enabled(context.plugins, *requests.disable, false, context.config);
    context.save_config();
    context.console.push(fmt::format("[Core] Disabled '{}'.", *requests.disable));
  }
  if (requests.install) state.requests.install = *requests.install;
}

void start_fetch(InstallModalState& state) {
  // Set together with the request, so the view shows the loading indicator in this same frame.
  // Nothing here clears it again except a reset of the state.
  state.catalog_fetching = true;
  state.catalog_error.reset();
  state.catalog_items.clear();
  state.requests.fetch = true;
}

void catalogue_list(PageContext& context, InstallModalState& state) {
  // Also limits the stored page number to the pages there are. The entries point into the
  // catalogue items, so those must stay unchanged until the cards are drawn.
  CataloguePage page = catalogue_page(state.catalog_items, unicode_lower(state.catalog_search), state.catalog_page);
  for (const ev::CatalogueEntry* entry : page.entries) {
    if (!entry->banner_path || entry->banner_path->empty()) continue;
    if (state.banner_cache.contains(*entry->banner_path)) continue;
    // The entry is made before any bytes exist, so later frames find it and do not ask again. A
    // failed banner keeps its entry too. Banners are requested for the shown page alone.
    state.banner_cache.emplace(*entry->banner_path, Banner{});
    state.requests.banners.push_back(*entry->banner_path);
  }
  CardRequests requests;
  ImGui::BeginChild("catalogue_cards", ImVec2(0, kListHeight));
  for (size_t i = 0; i < page.entries.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    card(context, state, *page.entries[i], requests);
    ImGui::PopID();
  }
  ImGui::EndChild();

  // Besides greying the button out, this keeps the unsigned page number from wrapping below 0.
  ImGui::BeginDisabled(page.page == 0);
  if (ImGui::Button(label("vostel-install-prev", "prev").c_str())) --state.catalog_page;
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  text(i18n::i18n_text_with_args(
      "install-modal-page-install-modal-of-total-pages",
      {{"page", std::to_string(page.page + 1)}, {"total_pages", std::to_string(page.total)}}));
  ImGui::SameLine();
  ImGui::BeginDisabled(page.page + 1 >= page.total);
  if (ImGui::Button(label("vostel-install-next", "next").c_str())) ++state.catalog_page;
  ImGui::EndDisabled();
  // Runs after the card loop, when no card needs the plugin records any more in this frame.
  carry_out(context, state, requests);
}

void catalogue_view(PageContext& context, InstallModalState& state) {
  if (ImGui::Button(label("vostel-install-back", "back").c_str())) {
    state.catalog_view = false;
    return;
  }
  ImGui::SameLine();
  if (ImGui::Button(label("btn-refresh", "refresh").c_str())) start_fetch(state);
  // Places the 220 wide search field at the right edge, but never further left than the end of the
  // Refresh button.
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 220));
  ImGui::SetNextItemWidth(220);
  if (ImGui::InputTextWithHint("##catalog_search", i18n::i18n_text("install-modal-search-plugins").c_str(),
                               &state.catalog_search)) {
    // A changed search starts at the first page of its matches.
    state.catalog_page = 0;
  }
  if (state.catalog_fetching) {
    loading_indicator(ImVec2(ImGui::GetFontSize() * 2, ImGui::GetFontSize() * 2));
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    text(i18n::i18n_text("vostel-install-fetching-plugins"));
    // The list is not touched while a fetch is running; an error likewise takes the place of the
    // list below.
    return;
  }
  if (state.catalog_error) {
    ImGui::PushStyleColor(ImGuiCol_Text, kErrorColour);
    ImGui::PushTextWrapPos(0);
    text(*state.catalog_error);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    return;
  }
  catalogue_list(context, state);
}

// Gives the name for the console message: "maps.zip" becomes "maps". An empty or non-UTF-8 stem is
// replaced, so the message stays valid text.
std::string archive_display_name(const std::filesystem::path& archive) {
  std::string stem = archive.stem().string();
  if (stem.empty() || !text::is_valid_utf8(stem)) return "plugin archive";
  return stem;
}

// The font shows every character of the text (symbols beyond its ranges
// would show as "?").
bool font_shows(std::string_view s) {
  ImFont* font = ImGui::GetFont();
  size_t i = 0;
  while (i < s.size()) {
    char32_t c = text::utf8_next(s, i);
    // ImWchar may have 16 bits, so larger characters are refused before the cast: U+1F600 would
    // otherwise be looked up as U+F600.
    if (c > 0xFFFF || !font->FindGlyphNoFallback(static_cast<ImWchar>(c))) return false;
  }
  return true;
}

// A large tile; its caption is the message's text, or the icon when the
// font cannot show that text.
bool tile(const char* message, const char* id, ui::UiIcon icon) {
  std::string caption = i18n::i18n_text(message);
  bool shows = font_shows(caption);
  // The identifier is the same with and without a caption, so the button stays the same item for
  // ImGui.
  bool clicked = ImGui::Button(((shows ? caption : std::string()) + "###" + id).c_str(), kTileSize);
  if (!shows) {
    float size = ImGui::GetFontSize() * 2;
    ImVec2 min = ImGui::GetItemRectMin();
    // Centres the icon: with a size of 32 it starts 64 points from the tile's left edge and 44
    // from its top.
    ImVec2 at(min.x + (kTileSize.x - size) / 2, min.y + (kTileSize.y - size) / 2);
    ImVec4 c = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    // Limits the channel to 0 to 1 and rounds it: 0.5 gives 127.5 + 0.5, which is 128. The bytes
    // are then packed with red highest and alpha lowest.
    auto byte = [](float f) { return static_cast<uint32_t>(std::clamp(f, 0.0f, 1.0f) * 255 + 0.5f); };
    ui::paint_icon(ImGui::GetWindowDrawList(), icon, at, size,
                   byte(c.x) << 24 | byte(c.y) << 16 | byte(c.z) << 8 | byte(c.w));
  }
  return clicked;
}

// The source choice's height: the tiles below the title bar and 12 points of space.
float choice_height() {
  const ImGuiStyle& style = ImGui::GetStyle();
  // With a frame height of 19, window padding of 8 and item spacing of 4 this is 19 + 16 + 12 + 4
  // + 120 = 171, more than the 160 of the usual size.
  float needed = ImGui::GetFrameHeight() + 2 * style.WindowPadding.y + 12 + style.ItemSpacing.y + kTileSize.y;
  return std::max(kChoiceSize.y, needed);
}

void source_choice(InstallModalState& state,
                   const std::function<platform::FileDialog(platform::FileDialog)>& over_main_window) {
  ImGui::Dummy(ImVec2(0, 12));
  if (tile("install-modal-install-from-vostel", "from_catalogue", ui::UiIcon::cloud)) {
    state.catalog_view = true;
    start_fetch(state);
  }
  ImGui::SameLine();
  // One picker at a time: the tile is disabled until take_zip_answer has dropped the current
  // request.
  ImGui::BeginDisabled(state.zip_dialog != nullptr);
  if (tile("install-modal-install-from-zip", "from_zip", ui::UiIcon::folder)) {
    platform::FileDialog dialog;
    dialog.mode = platform::FileDialogMode::open_file;
    dialog.filters = {{i18n::i18n_text("install-modal-plugin-archive"), {"zip"}}};
    // The callback may be empty; otherwise it receives the dialog and returns the one to use.
    if (over_main_window) dialog = over_main_window(std::move(dialog));
    state.zip_dialog = std::make_unique<ui::FileDialogRequest>(std::move(dialog));
  }
  ImGui::EndDisabled();
}

// The picker's answer: the archive unpacked into the plugins folder and the
// plugins loaded again; true when the modal is done.
bool take_zip_answer(PageContext& context, InstallModalState& state) {
  if (!state.zip_dialog) return false;
  auto answer = state.zip_dialog->poll();
  if (!answer) return false;
  // The request is dropped as soon as it has answered, which enables the zip tile again whatever
  // the answer was.
  state.zip_dialog.reset();
  // Nothing was chosen, so the window stays open for another try.
  if (answer->empty()) return false;
  const std::filesystem::path& archive = answer->front();
  if (auto extracted = plugins::extract_plugin_archive(archive, context.plugins.plugins_dir); !extracted) {
    context.console.push("[Console] Plugin installation failed: " + extracted.error().message);
    // After a failed unpacking the window stays open too, and no plugins are loaded.
    return false;
  }
  context.console.push(fmt::format("[Console] Installed {}.", archive_display_name(archive)));
  plugins::load_all_plugins(context.plugins, context.config);
  // Saved after loading, which is given the configuration as well.
  context.save_config();
  return true;
}

}  // namespace

void reset_install_modal(InstallModalState& state) {
  // Requests the shell has not taken yet and the running download's mark
  // survive: a second download of the same plugin would unpack over the first.
  std::optional<std::string> installing = std::move(state.installing_plugin_id);
  InstallModalRequests requests = std::move(state.requests);
  // The new state replaces everything else, including an open picker and the banner cache. The two
  // kept values must therefore be moved out before and put back after.
  state = InstallModalState{};
  state.requests = std::move(requests);
  state.installing_plugin_id = std::move(installing);
}

void open_install_modal(InstallModalState& state) {
  reset_install_modal(state);
  state.install_modal_open = true;
}

std::string unicode_lower(std::string_view s) {
  // Created once and kept for the whole run, so case conversion does not depend on the process's
  // locale. If it cannot be created, characters beyond ASCII are left as they are.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    // Moves i past the character it read, which is why the branches below can simply continue.
    char32_t c = text::utf8_next(s, i);
    if (c == U'\u0130') {
      // Its full lower case is two characters: "i" and a combining dot above.
      out += "i\xcc\x87";
      continue;
    }
    if (c < 0x80) {
      out += text::ascii_lower(static_cast<char>(c));
      continue;
    }
    char32_t lower = utf8 ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8)) : c;
    text::append_utf8(out, lower);
  }
  return out;
}

// The search must already be lowered with unicode_lower; only the entry's side is lowered here. An
// empty search matches every entry.
bool catalogue_entry_matches(const ev::CatalogueEntry& entry, std::string_view lowered_search) {
  if (lowered_search.empty()) return true;
  // The members are searched one by one, so a match cannot run from the name into the author. The
  // long description is not searched.
  for (const auto* member : {&entry.name, &entry.author, &entry.short_description}) {
    if (*member && unicode_lower(**member).find(lowered_search) != std::string::npos) return true;
  }
  return false;
}

CataloguePage catalogue_page(const std::vector<ev::CatalogueEntry>& items, std::string_view search, unsigned& page) {
  std::vector<const ev::CatalogueEntry*> matches;
  for (const ev::CatalogueEntry& entry : items) {
    if (catalogue_entry_matches(entry, search)) matches.push_back(&entry);
  }
  CataloguePage shown;
  // Rounds up: 23 matches give (23 + 9) / 10 = 3 pages. No matches still count as one page, so
  // total - 1 below cannot wrap.
  shown.total = std::max<unsigned>(1, static_cast<unsigned>((matches.size() + kPerPage - 1) / kPerPage));
  // Writes back to the caller's page: with 3 pages a stored 5 becomes 2, and entries 20 to 22 of
  // 23 are shown.
  page = std::min(page, shown.total - 1);
  shown.page = page;
  size_t first = size_t{page} * kPerPage;
  for (size_t i = first; i < matches.size() && i < first + kPerPage; ++i) shown.entries.push_back(matches[i]);
  return shown;
}

std::string card_description(std::string_view short_description) {
  std::string line;
  line.reserve(short_description.size());
  for (char c : short_description) {
    // Dropping the carriage return makes "\r\n" a single blank.
    if (c == '\r') continue;
    line += c == '\n' ? ' ' : c;
  }
  // Lengths are counted in characters, not bytes, so the cut never splits one. A text of 120 stays
  // whole, and one of 121 keeps 117 and gets the dots.
  if (text::utf8_length(line) <= kDescriptionMax) return line;
  return std::string(text::utf8_prefix_chars(line, kDescriptionCut)) + "...";
}

CardButton catalog_item_button(const std::vector<plugins::LoadedPlugin>& records,
                               const std::optional<std::string>& installing, std::string_view id) {
  // An installed record comes before a running installation: the card offers to enable or disable
  // the plugin even while its id is marked as installing.
  for (const plugins::LoadedPlugin& record : records) {
    if (record.manifest.plugin_id && *record.manifest.plugin_id == id) {
      return {record.enabled ? CardButtonKind::disable : CardButtonKind::enable, true, record.slug};
    }
  }
  if (installing && *installing == id) return {CardButtonKind::installing, false, {}};
  // An entry without an id cannot be requested, so its button is disabled.
  return {CardButtonKind::install, !id.empty(), {}};
}

void install_modal_window(PageContext& context, InstallModalState& state,
                          const std::function<platform::FileDialog(platform::FileDialog)>& over_main_window) {
  if (!state.install_modal_open) return;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // The choice grows when the font is larger than the tiles were made for.
  ImGui::SetNextWindowSize(state.catalog_view ? kCatalogueSize : ImVec2(kChoiceSize.x, choice_height()),
                           ImGuiCond_Always);
  bool open = true;
  std::string title = label("plugins-install-plugin", "plugins-install-plugin");
  bool done = false;
  if (ImGui::Begin(title.c_str(), &open,
                   ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    if (state.catalog_view) {
      catalogue_view(context, state);
    } else {
      source_choice(state, over_main_window);
    }
    // Polled in every view: the picker may answer after the user went on.
    done = take_zip_answer(context, state);
  }
  ImGui::End();
  // Reset after End, because the views above still use the state while they draw. Both ways out go
  // through here: the close button and a finished zip installation.
  if (!open || done) reset_install_modal(state);
}

void install_plugin_button(InstallModalState& state) {
  if (ImGui::Button(label("plugins-install-plugin", "install_plugin").c_str())) open_install_modal(state);
}

}  // namespace vk::pages
