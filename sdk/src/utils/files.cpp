#include "utils/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vk::files {
namespace fs = std::filesystem;

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

Error io_error(const fs::path& p, int err) { return Error{p.string() + ": " + errno_text(err)}; }

enum class ReadRefusal { NotRegular = 1, TooLarge };

class ReadRefusalCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "read"; }
  std::string message(int value) const override {
    return value == static_cast<int>(ReadRefusal::NotRegular) ? "not a regular file" : "file is too large";
  }
};

std::error_code refusal(ReadRefusal r) {
  static const ReadRefusalCategory category;
  return {static_cast<int>(r), category};
}

}  // namespace

Result<void> write_whole(const fs::path& target_in, std::string_view bytes, unsigned new_file_mode, Links links) {
  fs::path target = target_in;
  std::error_code ec;
  if (links == Links::follow && fs::is_symlink(fs::symlink_status(target, ec))) {
    fs::path resolved = fs::weakly_canonical(target, ec);
    if (ec) return std::unexpected(io_error(target, ec.value()));
    target = resolved;
  }

  struct stat st {};
  // A link that is to be replaced counts as no file: the rename puts the new one in its place.
  bool exists = links == Links::follow ? ::stat(target.c_str(), &st) == 0
                                       : ::lstat(target.c_str(), &st) == 0 && !S_ISLNK(st.st_mode);
  mode_t mode = 0644;
  if (exists) {
    if (!S_ISREG(st.st_mode)) return std::unexpected(io_error(target, EISDIR));
    // A file the user marked read-only stays as it is, even for root.
    if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) {
      return std::unexpected(io_error(target, EACCES));
    }
    mode = st.st_mode & 07777;
  }

  fs::path tmp = target;
  tmp += ".tmp";
  Fd out;
  // A stale temporary file (or a link planted in its place) would lend the
  // new file its permission bits or redirect the write.
  ::unlink(tmp.c_str());
  const auto create_mode = exists ? mode_t{0600} : static_cast<mode_t>(new_file_mode & 07777);
  out.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
  if (out.fd < 0) return std::unexpected(io_error(tmp, errno));
  auto fail_with = [&](int err) -> Result<void> {
    ::close(out.fd);
    out.fd = -1;
    ::unlink(tmp.c_str());
    return std::unexpected(io_error(target, err));
  };
  if (!write_fully(out.fd, bytes.data(), bytes.size())) return fail_with(errno);
  if (exists && ::fchmod(out.fd, mode) != 0) return fail_with(errno);
  if (::fsync(out.fd) != 0) return fail_with(errno);
  if (::close(out.fd) != 0) {
    out.fd = -1;
    int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(io_error(target, err));
  }
  out.fd = -1;
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(io_error(target, err));
  }
  // Make the rename itself durable.
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  Fd d;
  d.fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d.fd >= 0) ::fsync(d.fd);
  return {};
}

std::expected<std::string, std::error_code> read_bytes(const fs::path& path, size_t max_bytes) {
  auto err = [](int e) { return std::unexpected(std::error_code(e, std::generic_category())); };
  Fd in;
  // Non-blocking, so opening a FIFO cannot wait for a writer; what is not a
  // regular file is refused before a byte is read.
  in.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in.fd < 0) return err(errno);
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) return err(errno);
  if (S_ISDIR(st.st_mode)) return err(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(refusal(ReadRefusal::NotRegular));
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) return std::unexpected(refusal(ReadRefusal::TooLarge));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(errno);
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (static_cast<size_t>(n) > max_bytes - out.size()) return std::unexpected(refusal(ReadRefusal::TooLarge));
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Result<std::string> read_all(const fs::path& path, size_t max_bytes) {
  auto bytes = read_bytes(path, max_bytes);
  if (!bytes) return std::unexpected(Error{path.string() + ": " + bytes.error().message()});
  return std::move(*bytes);
}

bool write_fully(int fd, const char* data, size_t size) noexcept {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace vk::files
