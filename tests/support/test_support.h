// Helpers shared by the test suites: temporary folders, environment changes
// undone at scope end, captured log lines, small file helpers.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::test {

// A fresh folder under the temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// Sets (or with none, unsets) an environment variable until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Collects what the program logs while it lives: "level|message" per line.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::vector<std::string> lines() const;
  // Lines of one level ("warning", "info", ...), message text only.
  std::vector<std::string> messages(std::string_view level) const;
  bool contains(std::string_view fragment) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

// Tells whether a file was rewritten (through a temporary file, as the
// program rewrites files) between two looks: its inode and modification time.
struct FileStamp {
  unsigned long inode = 0;
  long long modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp file_stamp(const std::filesystem::path& path);

// Asks `done` until it holds or `limit` has passed, pausing `step` between
// asks; its last answer.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20),
                std::chrono::milliseconds step = std::chrono::milliseconds(10));

// Path of a file under tests/fixtures.
std::filesystem::path fixture(std::string_view rel);

}  // namespace vk::test
