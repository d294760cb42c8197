#include "webview/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "utils/threads.h"
#include "webview/protocol.h"

extern char** environ;

namespace vk::webview {
namespace {

constexpr int kHostSocketFd = 3;

std::string errno_text(int error) { return std::strerror(error); }

// The environment of this process, with the two values the page window
// needs: an X11 window and CSS pixels equal to window pixels.
std::vector<std::string> host_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("GDK_BACKEND=") || entry.starts_with("GDK_SCALE=")) continue;
    env.emplace_back(entry);
  }
  env.emplace_back("GDK_BACKEND=x11");
  env.emplace_back("GDK_SCALE=1");
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Result<std::unique_ptr<HostProcess>> HostProcess::start(const std::filesystem::path& program,
                                                        const std::vector<std::string>& args,
                                                        std::shared_ptr<events::Waker> waker, HostLimits limits) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    return fail("socketpair failed: " + errno_text(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copy; everything above it is closed.
  posix_spawn_file_actions_adddup2(&actions, fds[1], kHostSocketFd);
  posix_spawn_file_actions_addclosefrom_np(&actions, kHostSocketFd + 1);

  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = host_environment();
  std::vector<char*> argv_p = pointers(argv);
  std::vector<char*> env_p = pointers(env);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, argv_p[0], &actions, nullptr, argv_p.data(), env_p.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return fail("could not start " + program.filename().string() + ": " + errno_text(rc));
  }
  std::unique_ptr<HostProcess> host(new HostProcess(fds[0], pid, std::move(waker), limits));
  auto reader =
      threads::spawn("webview-host-reader", [raw = host.get()](std::stop_token stop) { raw->read_loop(stop); });
  if (!reader) {
    // The destructor ends the process; without a reader there is no host.
    return fail(reader.error().message);
  }
  host->reader_ = std::move(*reader);
  return host;
}

HostProcess::HostProcess(int fd, pid_t pid, std::shared_ptr<events::Waker> waker, HostLimits limits)
    : fd_(fd), pid_(pid), waker_(std::move(waker)), limits_(limits) {}

HostProcess::~HostProcess() {
  // The host ends when its socket closes; the kill is for one that hangs.
  ::shutdown(fd_, SHUT_RDWR);
  if (reader_.joinable()) {
    reader_.request_stop();
    reader_.join();
  }
  ::close(fd_);
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

void HostProcess::read_loop(const std::stop_token& stop) {
  LineReader reader(limits_.max_line);
  char buffer[16384];
  while (!stop.stop_requested()) {
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size_t before = reader.dropped();
    std::vector<std::string> lines = reader.feed(std::string_view(buffer, static_cast<size_t>(n)));
    for (std::string& line : lines) {
      std::unique_lock lock(mutex_);
      // A full queue stops the reading, so a flooding host waits on its writes.
      if (!room_.wait(lock, stop, [&] { return inbox_.size() < limits_.max_queue; })) return;
      inbox_.push_back(std::move(line));
      lock.unlock();
      if (waker_) waker_->wake();
    }
    if (reader.dropped() != before) {
      std::lock_guard lock(mutex_);
      dropped_ += reader.dropped() - before;
    }
  }
  // The socket closed: the host ended or is ending. One that lingers is
  // ended here, and reaped on this thread so the UI never waits for it.
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  if (waker_) waker_->wake();
}

Result<void> HostProcess::send(std::string_view line) {
  if (broken_) return fail("the page host is gone");
  if (outbox_.size() + line.size() > limits_.max_outbox) {
    broken_ = true;
    return fail("the page host stopped reading");
  }
  outbox_.append(line);
  return flush();
}

Result<void> HostProcess::flush() {
  while (!outbox_.empty()) {
    ssize_t n = ::send(fd_, outbox_.data(), outbox_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};  // written on a later take
    if (n < 0) {
      broken_ = true;
      outbox_.clear();
      return fail("the page host is gone: " + errno_text(errno));
    }
    outbox_.erase(0, static_cast<size_t>(n));
  }
  return {};
}

HostProcess::Received HostProcess::take() {
  if (!broken_) (void)flush();
  Received received;
  {
    std::lock_guard lock(mutex_);
    received.lines.swap(inbox_);
    received.ended = ended_ && received.lines.empty();
    received.dropped = dropped_;
    dropped_ = 0;
  }
  room_.notify_all();
  if (received.ended) broken_ = true;
  return received;
}

}  // namespace vk::webview
