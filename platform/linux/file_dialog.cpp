/*
 * Shows a file chooser by running zenity or kdialog as a child process and reading the chosen
 * paths from its standard output. run_file_dialog finds the program through PATH, has
 * file_dialog_argv turn the request into that program's arguments, then forks, gathers the output
 * until end of file, reaps the child and splits the text into paths. The call blocks until the
 * dialog closes. The arguments go to the program directly rather than through a shell, so titles
 * and names need no shell quoting.
 */
#include "vk/platform/file_dialog.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vk::platform {
namespace fs = std::filesystem;

namespace {

// A path list the user picked is short; more is not read.
constexpr size_t kOutputLimit = 1 << 20;

// Empty PATH entries are skipped rather than taken as the current directory.
bool on_path(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string_view rest(path);
  while (true) {
    // Without another colon, find gives npos and substr takes the whole rest, so the last entry is
    // still tested before the loop ends.
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      std::string candidate = std::string(dir) + "/" + program;
      if (::access(candidate.c_str(), X_OK) == 0) return true;
    }
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

// Folder "/home/u" without a file name gives "/home/u/"; with "a.txt" it gives "/home/u/a.txt".
// With neither, the text stays empty and each program's branch handles that its own way.
std::string start_path(const FileDialog& dialog) {
  fs::path start = dialog.start_dir;
  if (!dialog.file_name.empty()) start /= dialog.file_name;
  std::string text = start.string();
  // A folder ends with a separator, so zenity opens it instead of naming a file in its parent.
  if (dialog.file_name.empty() && !text.empty() && text.back() != '/') text += '/';
  return text;
}

// Extensions "png" and "jpg" become "*.[pP][nN][gG] *.[jJ][pP][gG]".
std::string patterns(const FileFilter& filter) {
  std::string out;
  for (const std::string& ext : filter.extensions) {
    if (!out.empty()) out += ' ';
    out += case_blind_glob(ext);
  }
  return out;
}

}  // namespace

// zenity wins when both are installed.
std::optional<DialogProgram> find_dialog_program() {
  if (on_path("zenity")) return DialogProgram::zenity;
  if (on_path("kdialog")) return DialogProgram::kdialog;
  return std::nullopt;
}

// Extension "mp3" becomes "*.[mM][pP]3".
std::string case_blind_glob(std::string_view extension) {
  std::string glob = "*.";
  for (char c : extension) {
    // isalpha and tolower are undefined for negative char values, hence the cast. The test against
    // 0x80 copies the bytes of a multi-byte UTF-8 character unchanged, whatever the locale calls a
    // letter.
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u) && u < 0x80) {
      glob += '[';
      glob += static_cast<char>(std::tolower(u));
      glob += static_cast<char>(std::toupper(u));
      glob += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      // Matched as itself, never as a pattern of its own.
      glob += '[';
      glob += c;
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

// The first element is the program's name, which run_file_dialog uses both to start it and in its
// error message.
std::vector<std::string> file_dialog_argv(DialogProgram program, const FileDialog& dialog) {
  std::vector<std::string> argv;
  if (program == DialogProgram::zenity) {
    argv = {"zenity", "--file-selection", "--modal"};
    if (dialog.parent) argv.push_back("--attach=" + std::to_string(*dialog.parent));
    if (!dialog.title.empty()) argv.push_back("--title=" + dialog.title);
    // Newline as separator makes zenity print one path per line, as kdialog does with
    // --separate-output, so one parser serves both.
    if (dialog.mode == FileDialogMode::open_files) argv.insert(argv.end(), {"--multiple", "--separator=\n"});
    if (dialog.mode == FileDialogMode::save_file) argv.insert(argv.end(), {"--save", "--confirm-overwrite"});
    if (dialog.mode == FileDialogMode::pick_folder) argv.push_back("--directory");
    if (std::string start = start_path(dialog); !start.empty() && start != "/") argv.push_back("--filename=" + start);
    for (const FileFilter& filter : dialog.filters)
      argv.push_back("--file-filter=" + filter.name + " | " + patterns(filter));
    return argv;
  }
  argv = {"kdialog"};
  if (dialog.parent) argv.insert(argv.end(), {"--attach", std::to_string(*dialog.parent)});
  if (!dialog.title.empty()) argv.insert(argv.end(), {"--title", dialog.title});
  switch (dialog.mode) {
    case FileDialogMode::open_file: argv.push_back("--getopenfilename"); break;
    case FileDialogMode::open_files:
      argv.insert(argv.end(), {"--multiple", "--separate-output", "--getopenfilename"});
      break;
    case FileDialogMode::save_file: argv.push_back("--getsavefilename"); break;
    case FileDialogMode::pick_folder: argv.push_back("--getexistingdirectory"); break;
  }
  std::string start = start_path(dialog);
  // kdialog takes the start as a positional argument ahead of the filter, so "." holds the place
  // when there is none.
  argv.push_back(start.empty() ? "." : start);
  if (dialog.mode != FileDialogMode::pick_folder && !dialog.filters.empty()) {
    std::string filter_text;
    for (const FileFilter& filter : dialog.filters) {
      // The filters share one argument, one per line, such as "Images (*.[pP][nN][gG])".
      if (!filter_text.empty()) filter_text += '\n';
      filter_text += filter.name + " (" + patterns(filter) + ")";
    }
    argv.push_back(filter_text);
  }
  return argv;
}

std::expected<std::vector<fs::path>, std::string> run_file_dialog(const FileDialog& dialog) {
  auto program = find_dialog_program();
  if (!program) return std::unexpected("neither zenity nor kdialog is installed");
  std::vector<std::string> args = file_dialog_argv(*program, dialog);
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must stay alive and unchanged until the
  // child has called execvp.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int out[2];
  // Close-on-exec keeps both pipe ends out of the started program; the copy that dup2 puts on
  // stdout does not carry the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  pid_t child = ::fork();
  if (child < 0) {
    // Saved first, since close may overwrite errno.
    int err = errno;
    ::close(out[0]);
    ::close(out[1]);
    return std::unexpected(std::string(std::strerror(err)));
  }
  // When exec fails, _exit leaves without running the parent's exit handlers or flushing its
  // copied buffers, and 127 reaches the parent as an error status.
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string output;
  char buf[4096];
  // End of file comes once no write end is open, which is why the parent closed its own before
  // this loop.
  while (true) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Past the limit, bytes are still read but dropped, so the child cannot block on a full pipe.
    if (output.size() < kOutputLimit) output.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal is reported as a shell does: signal 9 gives 137.
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  // Status 1 is a cancelled dialog, returned as an empty list and not as an error.
  if (code == 1) return std::vector<fs::path>{};
  if (code != 0) return std::unexpected(args[0] + " ended with status " + std::to_string(code));
  std::vector<fs::path> chosen;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    // Empty lines are skipped, and a last line without a newline still counts.
    if (end > start) chosen.emplace_back(output.substr(start, end - start));
    start = end + 1;
  }
  return chosen;
}

}  // namespace vk::platform
