// File pickers over the main window. A worker may run a picker and wait for
// it; the UI thread starts one and takes the answer in a later frame. Without
// a picker program the UI thread shows its own popup where a path is typed.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vk/platform/file_dialog.h"

namespace vk::ui {

// Each text trimmed, its leading dots removed and its ASCII letters
// lower-cased; texts left empty are dropped. Order and duplicates are kept.
std::vector<std::string> normalize_extension_filters(const std::vector<std::string>& extensions);

// One picker asked for by the UI thread.
class FileDialogRequest {
 public:
  // Starts the picker on a worker (modal over dialog.parent, see
  // file_dialog_for_main_window), or, without a picker program, opens the
  // path-entry popup that draw() shows.
  explicit FileDialogRequest(platform::FileDialog dialog);
  ~FileDialogRequest();
  FileDialogRequest(const FileDialogRequest&) = delete;
  FileDialogRequest& operator=(const FileDialogRequest&) = delete;

  // Once a frame on the UI thread: draws the path-entry popup when it is in
  // use; the answer once there is one (empty: cancelled), none before.
  std::optional<std::vector<std::filesystem::path>> poll();

  // The path-entry popup is in use (no picker program was found).
  bool typed() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  platform::FileDialog dialog_;
  bool typed_ = false;
  bool popup_opened_ = false;
  std::string typed_path_;
};

}  // namespace vk::ui
