// A local connection to another program of the same user, the stand-in for a
// named pipe: a Unix stream socket at a path, used only when the program
// serving it runs under the expected user id. Writes and reads are bounded
// by time-outs; a peer that went away is an error, never a signal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::platform {

struct LocalPipeOptions {
  std::uint32_t peer_uid = 0;  // the user the serving program must run as
  std::chrono::milliseconds read_timeout{5000};
  std::chrono::milliseconds write_timeout{5000};
};

class LocalPipe {
 public:
  explicit LocalPipe(int fd) : fd_(fd) {}
  LocalPipe(LocalPipe&& other) noexcept;
  LocalPipe& operator=(LocalPipe&& other) noexcept;
  LocalPipe(const LocalPipe&) = delete;
  LocalPipe& operator=(const LocalPipe&) = delete;
  ~LocalPipe();

  // All the bytes, retried after interruptions; a write that takes nothing fails.
  std::expected<void, std::string> write_all(std::string_view bytes);
  // Exactly size bytes; the end of the stream before that fails.
  std::expected<void, std::string> read_exact(char* out, std::size_t size);

 private:
  int fd_ = -1;
};

// The first path that accepts a connection from a server running as
// peer_uid; none when no path does. A path whose server is busy is skipped,
// not waited for.
std::optional<LocalPipe> connect_local_pipe(const std::vector<std::filesystem::path>& paths,
                                            const LocalPipeOptions& options);

// The user id this process runs as.
std::uint32_t current_user_id();

}  // namespace vk::platform
