/*
 * Draws the notices that stand in front of the program's pages: the gate that demands an update,
 * up to three stacked notices, and a modal card for a notification from the feed. The functions
 * that draw a notice's content report clicks through a return value or bool references. notices_ui
 * turns those flags into state and config changes once the window has ended, while the gate and
 * the notification leave acting on the result to their caller. All of it is redrawn each frame, so
 * a notice disappears when its state no longer asks for it.
 */
#include "pages/notices.h"

#include <imgui.h>

#include <algorithm>
#include <optional>

#include "config/config.h"
#include "desktop/notices_feed.h"
#include "i18n/lookup.h"
#include "pages/console.h"
#include "ui/text_pieces.h"
#include "ui/ui_fonts.h"
#include "utils/text.h"
#include "vk/platform/shell_open.h"

namespace vk::pages {
namespace {

constexpr ImGuiWindowFlags kFixedWindow = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                          ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                                          ImGuiWindowFlags_NoSavedSettings;
const ImVec4 kUpdateErrorColour(231 / 255.0f, 76 / 255.0f, 60 / 255.0f, 1.0f);
const ImVec4 kUpdateButtonColour(46 / 255.0f, 204 / 255.0f, 113 / 255.0f, 1.0f);

// The pivot of 0.5, 0.5 puts the window's middle, not its corner, on the viewport's centre. It is
// set every frame, so the window stays centred when its content or the viewport changes size.
void centre_next_window() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
}

// A fixed, centred window titled by a message, without a close button.
bool begin_notice(const std::string& title, std::string_view id) {
  centre_next_window();
  // ImGui takes the window's ID only from the part after "###", so a title in another language
  // still names the same window. The caller must call End even when this returns false.
  return ImGui::Begin((title + "###" + std::string(id)).c_str(), nullptr, kFixedWindow);
}

// Notices shown in one frame stand one below the other in the order they are
// drawn, the first centred, so that none hides another.
class NoticeStack {
 public:
  // The first notice of the frame goes through begin_notice; later ones hang from next_top_, with
  // a pivot that centres them across but places their top edge.
  bool begin(const std::string& title, std::string_view id) {
    if (!next_top_) return keep_bottom(begin_notice(title, id));
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->GetCenter().x, *next_top_), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    return keep_bottom(ImGui::Begin((title + "###" + std::string(id)).c_str(), nullptr, kFixedWindow));
  }

 private:
  bool keep_bottom(bool open) {
    // Reads the current window, so it must run between Begin and End. A notice at y 300 that is
    // 120 high, with a spacing of 4, puts the next one's top at 424.
    next_top_ = ImGui::GetWindowPos().y + ImGui::GetWindowSize().y + ImGui::GetStyle().ItemSpacing.y;
    return open;
  }
  // Empty until the first notice is drawn; notices_ui makes a new stack each frame, so positions
  // never carry over.
  std::optional<float> next_top_;
};

void heading(const std::string& text) {
  ImFont* font = ui::ui_fonts().heading;
  if (font) ImGui::PushFont(font);
  ImGui::TextUnformatted(text.c_str());
  if (font) ImGui::PopFont();
}

void fullscreen_notice_ui(bool& close, bool& dont_show_again) {
  ImGui::TextUnformatted(i18n::i18n_text("fullscreen-notice-rocket-league-is-set-to-fullscreen").c_str());
  if (ImGui::Button((i18n::i18n_text("btn-ok") + "###btn-ok").c_str())) close = true;
  ImGui::SameLine();
  if (ImGui::Button((i18n::i18n_text("notices-don-t-show-again") + "###dont-show").c_str())) dont_show_again = true;
}

// A hard notice gets an extra line and no way to silence it, which matches notices_ui, where a
// hard notice ignores the suppress setting. The flags are only ever set to true here, so the
// caller must start them at false.
void statsapi_notice_ui(const std::string& text, bool hard, NoticeState& state, bool& close, bool& dont_show_again) {
  ImGui::TextUnformatted(text.c_str());
  if (hard) ImGui::TextUnformatted(i18n::i18n_text("notices-no-game-data-reaches-plugins-until").c_str());
  if (ImGui::Button((i18n::i18n_text("notices-set-packetsendrate-to-20") + "###set-rate").c_str())) {
    if (state.write_statsapi_value) state.write_statsapi_value("PacketSendRate", "20");
    close = true;
  }
  ImGui::SameLine();
  if (ImGui::Button((i18n::i18n_text("notices-later") + "###later").c_str())) close = true;
  if (!hard) {
    ImGui::SameLine();
    if (ImGui::Button((i18n::i18n_text("notices-don-t-show-again") + "###dont-show").c_str())) dont_show_again = true;
  }
}

}  // namespace

void update_required_banner_heading_ui() { heading(i18n::i18n_text("kova-update-required-banner")); }

// True only in the frame of the click on the update button. An earlier error stays above the
// button, so the user can try again; while the download runs the button is disabled and the result
// is false.
bool update_required_window_ui(const UpdateGateState& state) {
  heading(i18n::i18n_text_with_args("kova-update-required-heading", {{"version", state.required.version}}));
  ImGui::TextUnformatted(i18n::i18n_text("kova-update-locked-note").c_str());
  if (state.update_error) {
    ImGui::PushStyleColor(ImGuiCol_Text, kUpdateErrorColour);
    ui::text_unformatted(*state.update_error);
    ImGui::PopStyleColor();
  }
  if (state.update_downloading) {
    ImGui::BeginDisabled();
    ImGui::Button((i18n::i18n_text("update-downloading") + "###update").c_str());
    ImGui::EndDisabled();
    ImGui::SameLine();
    // A small turning indicator while the installer downloads.
    static constexpr const char* kSpin[] = {"|", "/", "-", "\\"};
    // Eight steps a second, so a full turn takes half a second: at 1.3 s the product 10.4 is cut
    // to 10, and 10 % 4 picks "-".
    ImGui::TextUnformatted(kSpin[static_cast<int>(ImGui::GetTime() * 8) % 4]);
    return false;
  }
  ImGui::PushStyleColor(ImGuiCol_Button, kUpdateButtonColour);
  bool clicked = ImGui::Button((i18n::i18n_text("update-button") + "###update").c_str());
  ImGui::PopStyleColor();
  return clicked;
}

bool update_required_gate(const UpdateGateState& state) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->WorkPos);
  ImGui::SetNextWindowSize(vp->WorkSize);
  ImGui::Begin("kova_update_required_backdrop", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  // Faded and deaf to the pointer: only the window in front acts.
  ImGui::BeginDisabled();
  std::string banner = i18n::i18n_text("kova-update-required-banner");
  float width = ImGui::CalcTextSize(banner.c_str()).x;
  // The maximum keeps a wide text from starting left of the normal margin: a window of 800 and a
  // measured width of 300 give 250, but a width of 900 would give -50.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), (ImGui::GetWindowWidth() - width) / 2));
  update_required_banner_heading_ui();
  ImGui::EndDisabled();
  ImGui::End();
  bool clicked = false;
  if (begin_notice(i18n::i18n_text("update-required-title"), "kova_update_required_window")) {
    clicked = update_required_window_ui(state);
  }
  ImGui::End();
  return clicked;
}

void notices_ui(PageContext& context, NoticeState& state) {
  NoticeStack stack;
  if (state.fullscreen_warning_visible && !state.statsapi_notice) {
    bool close = false, dont_show_again = false;
    if (stack.begin(i18n::i18n_text("notices-fullscreen-warning"), "notices-fullscreen-warning")) {
      fullscreen_notice_ui(close, dont_show_again);
    }
    ImGui::End();
    // OK hides the warning through the state alone; the other button also saves a setting to the
    // config.
    if (close) {
      state.fullscreen_warning_visible = false;
      state.fullscreen_warning_dismissed = true;
    }
    if (dont_show_again) {
      context.config.settings.suppress_fullscreen_warning = true;
      state.fullscreen_warning_visible = false;
      context.save_config();
    }
  }
  if (state.statsapi_notice &&
      (state.statsapi_notice_hard || !context.config.settings.suppress_statsapi_rate_warning)) {
    bool close = false, dont_show_again = false;
    // Copied because the notice's button can run a callback while the text is in use; a change to
    // the state there cannot affect what is being drawn.
    std::string text = *state.statsapi_notice;
    bool hard = state.statsapi_notice_hard;
    if (stack.begin(i18n::i18n_text("statsapi-notice-statsapi-configuration"), "StatsAPI configuration")) {
      statsapi_notice_ui(text, hard, state, close, dont_show_again);
    }
    ImGui::End();
    if (dont_show_again) {
      context.config.settings.suppress_statsapi_rate_warning = true;
      context.save_config();
    }
    if (close) state.statsapi_notice.reset();
  }
  if (state.launch_notice_visible) {
    bool close = false;
    if (stack.begin(i18n::i18n_text("launch-path-notice-rocket-league"), "launch-path-notice-rocket-league")) {
      ImGui::TextUnformatted(i18n::i18n_text("launch-notice-body").c_str());
      if (ImGui::Button((i18n::i18n_text("btn-ok") + "###btn-ok").c_str())) close = true;
    }
    ImGui::End();
    if (close) state.launch_notice_visible = false;
  }
}

// A screen 1280 wide gives the upper limit of 440, one of 400 gives 352, and one of 150 is raised
// from 102 to 120.
float notification_card_width(float screen_width) { return std::clamp(screen_width - 48, 120.0f, 440.0f); }

// A screen 1000 high allows 600; below about 133 the floor of 80 takes over.
float notification_message_max_height(float screen_height) { return std::max(0.6f * screen_height, 80.0f); }

// A label of nothing but white space counts as missing; any other is returned untrimmed.
std::string notification_link_label(const std::optional<std::string>& link_text) {
  if (link_text && !text::trim(*link_text).empty()) return *link_text;
  return "Open link";
}

bool notification_card_ui(float screen_width, float screen_height, const NoticeCard& notice) {
  bool dismiss = false;
  float width = notification_card_width(screen_width);
  ImGui::PushID("kova_notification_card");
  ImGui::BeginGroup();
  heading("Notification");
  // Leaves room for a button one frame height wide at the card's right edge: a width of 440 and a
  // frame height of 20 give an offset of 420.
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), width - ImGui::GetFrameHeight()));
  if (ImGui::Button("×###dismiss_x")) dismiss = true;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Dismiss");
  ImGui::Separator();
  // As tall as the message, up to the limit; longer messages scroll.
  float text_height = ImGui::CalcTextSize(notice.message.c_str(), nullptr, false, width).y;
  float height =
      std::min(text_height + ImGui::GetStyle().ItemSpacing.y, notification_message_max_height(screen_height));
  ImGui::BeginChild("kova_notification_message", ImVec2(width, height));
  ImGui::PushTextWrapPos(0);
  // The feed's text may be of any length.
  ui::text_unformatted(notice.message);
  ImGui::PopTextWrapPos();
  ImGui::EndChild();
  ImGui::Dummy(ImVec2(0, 12));
  if (notice.link_address) {
    if (ImGui::Button((notification_link_label(notice.link_text) + "###open_link").c_str())) {
      // A link that will not open leaves the card as it is.
      (void)platform::open_with_default_handler(*notice.link_address);
    }
    // Inside the condition, so that without a link the Dismiss button starts its own row.
    ImGui::SameLine();
  }
  if (ImGui::Button("Dismiss###dismiss")) dismiss = true;
  ImGui::EndGroup();
  ImGui::PopID();
  return dismiss;
}

bool notification_banner_ui(const events::Notification& notice, std::string_view api_base) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Opens the popup on the first call and leaves it alone while it is open. Once this function has
  // returned true the caller must stop calling it for this notice, or the popup opens again.
  if (!ImGui::IsPopupOpen("web_notification")) ImGui::OpenPopup("web_notification");
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, ImVec4(0, 0, 0, 100 / 255.0f));
  bool dismissed = false;
  // A modal popup: clicks outside it neither close it nor reach the window.
  if (ImGui::BeginPopupModal("web_notification", nullptr,
                             ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings)) {
    NoticeCard card{notice.message, notice.link_text, desktop::notifications_url(notice, api_base)};
    dismissed = notification_card_ui(vp->WorkSize.x, vp->WorkSize.y, card);
    // Works only between BeginPopupModal and EndPopup. Unlike End, EndPopup may be called only
    // when its Begin returned true, hence its place inside the condition.
    if (dismissed) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::PopStyleColor();
  return dismissed;
}

}  // namespace vk::pages
