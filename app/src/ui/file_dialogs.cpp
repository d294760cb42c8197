/*
 * Runs a file picker without blocking the UI thread and hands its answer over through polling. The
 * constructor chooses the route once: a detached worker that fills a shared, locked answer, or a
 * typed-path popup that poll() draws itself. On both routes an empty list means that nothing was
 * chosen.
 */
#include "ui/file_dialogs.h"

#include <imgui.h>

#include <mutex>

#include "utils/text.h"
#include "utils/threads.h"

namespace vk::ui {

// Owned jointly by the request and its worker, so a picker that finishes after the request is gone
// still has somewhere to write.
struct FileDialogRequest::Shared {
  std::mutex mutex;
  std::optional<std::vector<std::filesystem::path>> answer;
};

// For example, " .PNG ", ".." and "jpg" give "png" and "jpg".
std::vector<std::string> normalize_extension_filters(const std::vector<std::string>& extensions) {
  std::vector<std::string> out;
  for (const std::string& raw : extensions) {
    std::string_view ext = text::trim(raw);
    while (ext.starts_with('.')) ext.remove_prefix(1);
    if (!ext.empty()) out.push_back(text::ascii_lower(ext));
  }
  return out;
}

FileDialogRequest::FileDialogRequest(platform::FileDialog dialog)
    : shared_(std::make_shared<Shared>()), dialog_(std::move(dialog)) {
  if (!platform::find_dialog_program()) {
    typed_ = true;
    typed_path_ = dialog_.start_dir.string();
    return;
  }
  auto worker = threads::spawn("file-dialog", [shared = shared_, dialog = dialog_] {
    auto chosen = platform::run_file_dialog(dialog);
    std::lock_guard lock(shared->mutex);
    // A picker that failed gives no file, as a cancel does.
    shared->answer = chosen ? std::move(*chosen) : std::vector<std::filesystem::path>{};
  });
  if (worker) {
    worker->detach();
  } else {
    // Without a worker no answer would ever arrive, so the popup takes over.
    typed_ = true;
  }
}

FileDialogRequest::~FileDialogRequest() = default;

bool FileDialogRequest::typed() const { return typed_; }

std::optional<std::vector<std::filesystem::path>> FileDialogRequest::poll() {
  if (!typed_) {
    std::lock_guard lock(shared_->mutex);
    return shared_->answer;
  }
  constexpr const char* kPopup = "kova_path_entry";
  // Opened once only; opening it every frame would bring it back after it was closed.
  if (!popup_opened_) {
    ImGui::OpenPopup(kPopup);
    popup_opened_ = true;
  }
  std::optional<std::vector<std::filesystem::path>> answer;
  if (ImGui::BeginPopupModal(kPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    if (!dialog_.title.empty()) ImGui::TextUnformatted(dialog_.title.c_str());
    std::vector<char> buffer(typed_path_.begin(), typed_path_.end());
    buffer.resize(4096, '\0');
    ImGui::SetNextItemWidth(420);
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    bool entered = ImGui::InputText("##kova_path", buffer.data(), buffer.size(), ImGuiInputTextFlags_EnterReturnsTrue);
    typed_path_ = buffer.data();
    bool ok = ImGui::Button("OK") || entered;
    ImGui::SameLine();
    bool cancel = ImGui::Button("Cancel") || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
    if (ok || cancel) {
      std::string path(text::trim(typed_path_));
      answer = (ok && !path.empty()) ? std::vector<std::filesystem::path>{path} : std::vector<std::filesystem::path>{};
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  } else {
    // A popup that is no longer open counts as a cancel. Polling again after a typed answer lands
    // here too, so the first answer is the one to keep.
    answer = std::vector<std::filesystem::path>{};
  }
  return answer;
}

}  // namespace vk::ui
