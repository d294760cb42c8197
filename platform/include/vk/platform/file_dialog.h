// Native file pickers: zenity, else kdialog, started with an argument list
// (never a shell). Running one blocks until the user answers, so only a
// worker thread runs it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::platform {

struct FileFilter {
  std::string name;
  // Without dots: "zip", "png".
  std::vector<std::string> extensions;
};

enum class FileDialogMode { open_file, open_files, save_file, pick_folder };

struct FileDialog {
  FileDialogMode mode = FileDialogMode::open_file;
  std::string title;
  std::filesystem::path start_dir;
  std::string file_name;
  std::vector<FileFilter> filters;
  // The X11 window the dialog is modal over; none for no parent.
  std::optional<std::uint64_t> parent;
};

enum class DialogProgram { zenity, kdialog };

// The first of zenity and kdialog on PATH.
std::optional<DialogProgram> find_dialog_program();

// "*.[zZ][iI][pP]": the pattern of an extension in any letter case.
std::string case_blind_glob(std::string_view extension);

// The program's argument list (argv[0] first) for the dialog.
std::vector<std::string> file_dialog_argv(DialogProgram program, const FileDialog& dialog);

// Shows the dialog and waits for the answer: the chosen paths, empty when the
// user cancelled. Fails when no dialog program can be started or it ends
// with a status other than an answer (0) or a cancel (1).
std::expected<std::vector<std::filesystem::path>, std::string> run_file_dialog(const FileDialog& dialog);

}  // namespace vk::platform
