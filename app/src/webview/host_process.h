// The page host process as the program sees it: started with a socketpair of
// its own for JSON lines (never stdout, which the web engine's helper
// processes inherit), written without blocking and read by a thread into a
// bounded queue. A host that dies, floods or stops reading is an error here,
// never a crash or a hang.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "events/channel.h"
#include "utils/error.h"

namespace vk::webview {

struct HostLimits {
  size_t max_line = 1 << 20;     // a longer line from the host is dropped
  size_t max_queue = 256;        // lines waiting for the UI thread; past it the reader waits
  size_t max_outbox = 16 << 20;  // bytes the host has not read yet
};

class HostProcess {
 public:
  // Starts the program with the socket as its descriptor 3 and the given
  // arguments after its name. Each line read wakes the loop through waker.
  static Result<std::unique_ptr<HostProcess>> start(const std::filesystem::path& program,
                                                    const std::vector<std::string>& args,
                                                    std::shared_ptr<events::Waker> waker, HostLimits limits = {});
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Queues one line and writes what the socket takes now. Fails once the
  // host is gone or has left more than max_outbox bytes unread.
  Result<void> send(std::string_view line);

  struct Received {
    std::vector<std::string> lines;
    bool ended = false;  // the host closed its side or died
    size_t dropped = 0;  // over-long lines dropped since the last take
  };
  // What arrived since the last call; also writes what waits in the outbox.
  Received take();

  pid_t pid() const { return pid_; }

 private:
  HostProcess(int fd, pid_t pid, std::shared_ptr<events::Waker> waker, HostLimits limits);
  void read_loop(const std::stop_token& stop);
  Result<void> flush();

  int fd_;
  pid_t pid_;
  std::atomic<bool> reaped_{false};  // by the reader once the socket closes
  std::shared_ptr<events::Waker> waker_;
  HostLimits limits_;
  std::string outbox_;  // UI thread only
  bool broken_ = false;

  std::mutex mutex_;  // guards the three below
  std::condition_variable_any room_;
  std::vector<std::string> inbox_;
  bool ended_ = false;
  size_t dropped_ = 0;

  std::jthread reader_;
};

}  // namespace vk::webview
