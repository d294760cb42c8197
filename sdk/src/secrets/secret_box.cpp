/*
 * Encrypts short values with AES-256-GCM under a key read from a file. Opening a box makes the key
 * file if it is missing, then reads it back, and the box carries the key in memory until it is
 * destroyed. Sealing packs everything but the key into one string, which unsealing takes apart and
 * checks. The text variants only add a Base64 layer around the same bytes. Buffers that held key
 * bytes are wiped on the error paths too.
 */
#include "secrets/secret_box.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <system_error>

#include "formats/base64.h"
#include "utils/files.h"
#include "vk/platform/known_folders.h"

namespace vk::secret_box {
namespace fs = std::filesystem;

namespace {

constexpr unsigned char kFormat = 1;  // lets a later format tell itself apart
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

// Closes the descriptor on each early return; -1 means there is nothing to close.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

Error io_error(const fs::path& p, int err) { return Error{p.string() + ": " + files::errno_text(err)}; }

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
CipherCtx new_ctx() { return CipherCtx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }
const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

Result<std::array<unsigned char, kKeySize>> read_key(const fs::path& key_file) {
  Fd in;
  // A link or a file someone else owns could hand us a key they know, and
  // the chmod below must never reach a file elsewhere; a FIFO must not block.
  const Error not_ours{key_file.string() + ": the key file is not a regular file owned by you"};
  in.fd = ::open(key_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  // With O_NOFOLLOW, a link as the last path component fails with ELOOP, which is reported as a
  // file that is not the user's.
  if (in.fd < 0) return std::unexpected(errno == ELOOP ? not_ours : io_error(key_file, errno));
  struct stat st {};
  // The checks look at the open descriptor, not the path, so the file that was checked is the one
  // that is read, even if the name is replaced meanwhile.
  if (::fstat(in.fd, &st) != 0) return std::unexpected(io_error(key_file, errno));
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return std::unexpected(not_ours);
  if (st.st_size != static_cast<off_t>(kKeySize)) {
    return fail(key_file.string() + ": not a key file (expected " + std::to_string(kKeySize) + " bytes)");
  }
  // The key is the user's alone, whatever put the file there.
  if ((st.st_mode & 077) != 0) ::fchmod(in.fd, 0600);
  std::array<unsigned char, kKeySize> key{};
  size_t got = 0;
  // A read may deliver fewer bytes than asked for, so it goes on where it stopped, and an
  // interrupted call is repeated. End of file before 32 bytes means the file shrank after the size
  // check and is reported as EIO.
  while (got < kKeySize) {
    ssize_t n = ::read(in.fd, key.data() + got, kKeySize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      OPENSSL_cleanse(key.data(), key.size());
      return std::unexpected(io_error(key_file, err));
    }
    got += static_cast<size_t>(n);
  }
  return key;
}

// Writes a fresh key beside the target and links it into place, so the key
// file is never seen half-written and two programs starting at once agree on
// one key (the later link fails and that program reads the winner's key).
Result<void> create_key(const fs::path& key_file) {
  fs::path dir = key_file.parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);
    // The last folder is made with mkdir so that it gets mode 0700 from the start. One that is
    // already there is accepted and keeps its mode.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(io_error(dir, errno));
  }
  std::array<unsigned char, kKeySize> key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return fail("no random bytes for a new key");

  fs::path tmp = key_file;
  static std::atomic<unsigned> counter{0};
  // The process id separates programs and the counter separates calls within one, so writers do
  // not meet on a temporary name.
  tmp += "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
  Fd out;
  out.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out.fd < 0) {
    OPENSSL_cleanse(key.data(), key.size());
    return std::unexpected(io_error(tmp, errno));
  }
  ssize_t n = ::write(out.fd, key.data(), key.size());
  // A short write leaves errno unset, so it is turned into EIO; a partial key must never be linked
  // into place.
  int err = n == static_cast<ssize_t>(key.size()) ? 0 : (n < 0 ? errno : EIO);
  OPENSSL_cleanse(key.data(), key.size());
  // The bytes must reach the disk before the name does, or a crash could leave a key file without
  // its contents.
  if (err == 0 && ::fsync(out.fd) != 0) err = errno;
  ::close(out.fd);
  // Marks the descriptor as closed; otherwise the destructor would close that number again, and by
  // then it may belong to another file.
  out.fd = -1;
  // link, unlike rename, does not replace an existing target. EEXIST therefore means another
  // program was first, and counts as success.
  if (err == 0 && ::link(tmp.c_str(), key_file.c_str()) != 0 && errno != EEXIST) err = errno;
  ::unlink(tmp.c_str());
  if (err != 0) return std::unexpected(io_error(key_file, err));
  Fd d;
  d.fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Syncing the folder makes the new name itself durable. It is a best effort: the key is already
  // in place, so a failure here is not reported.
  if (d.fd >= 0) ::fsync(d.fd);
  return {};
}

}  // namespace

Result<fs::path> secrets_dir() {
  auto base = platform::config_home_dir();
  if (!base) return fail("no configuration folder: neither XDG_CONFIG_HOME nor HOME names one");
  return *base / "vostel-kova";
}

Result<SecretBox> SecretBox::open_user() {
  auto dir = secrets_dir();
  if (!dir) return std::unexpected(dir.error());
  return open(*dir / kKeyFileName);
}

Result<SecretBox> SecretBox::open(const fs::path& key_file) {
  struct stat st {};
  // lstat does not follow links, so a dangling link counts as present and is turned down by
  // read_key instead of leading to a new key.
  if (::lstat(key_file.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::unexpected(io_error(key_file, errno));
    if (auto made = create_key(key_file); !made) return std::unexpected(made.error());
  }
  // The key is read from the file even right after create_key, since the file may hold the key of
  // a program that got there first.
  auto key = read_key(key_file);
  if (!key) return std::unexpected(key.error());
  SecretBox box;
  box.key_ = *key;
  // The box has its own copy now, so the one in the result is wiped.
  OPENSSL_cleanse(key->data(), key->size());
  return box;
}

SecretBox::~SecretBox() { OPENSSL_cleanse(key_.data(), key_.size()); }

Result<std::string> SecretBox::seal(std::string_view plain) const {
  // For a 5-byte text this is 1 + 12 + 5 + 16 = 34 bytes: the format at 0, the nonce at 1, the
  // cipher text at 13 and the tag at 18.
  std::string out(1 + kNonceSize + plain.size() + kTagSize, '\0');
  out[0] = static_cast<char>(kFormat);
  unsigned char* nonce = bytes(out) + 1;
  // GCM loses its protection when a nonce repeats under one key, so each call draws a new one.
  if (RAND_bytes(nonce, kNonceSize) != 1) return fail("no random bytes for a nonce");
  auto ctx = new_ctx();
  int len = 0;
  unsigned char* cipher = nonce + kNonceSize;
  // The format byte is authenticated too, so it cannot be swapped.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.data(), nonce) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(out), 1) == 1 &&
            EVP_EncryptUpdate(ctx.get(), cipher, &len, bytes(plain), static_cast<int>(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), cipher + len, &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + plain.size()) == 1;
  if (!ok) return fail("encryption failed");
  return out;
}

std::optional<std::string> SecretBox::unseal(std::string_view sealed) const {
  // The shortest sealed value, that of an empty text, has 29 bytes. This test must come before the
  // subtraction below, which would wrap around for anything shorter.
  if (sealed.size() < 1 + kNonceSize + kTagSize || static_cast<unsigned char>(sealed[0]) != kFormat) {
    return std::nullopt;
  }
  const unsigned char* nonce = bytes(sealed) + 1;
  const size_t cipher_size = sealed.size() - 1 - kNonceSize - kTagSize;
  const unsigned char* cipher = nonce + kNonceSize;
  // Copied because the OpenSSL call that sets the tag takes a non-const pointer.
  std::string tag(sealed.substr(1 + kNonceSize + cipher_size));
  std::string plain(cipher_size, '\0');
  auto ctx = new_ctx();
  int len = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.data(), nonce) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(sealed), 1) == 1 &&
            EVP_DecryptUpdate(ctx.get(), bytes(plain), &len, cipher, static_cast<int>(cipher_size)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + len, &len) == 1;
  if (!ok) {
    // The text is decrypted before the tag is checked in the final step, so on failure the buffer
    // may hold unverified plain text, which must not be left in memory.
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

Result<std::string> SecretBox::seal_text(std::string_view plain) const {
  auto sealed = seal(plain);
  if (!sealed) return sealed;
  return base64::encode(*sealed);
}

std::optional<std::string> SecretBox::unseal_text(std::string_view text) const {
  auto sealed = base64::decode(text);
  if (!sealed) return std::nullopt;
  return unseal(*sealed);
}

}  // namespace vk::secret_box
