// Keeps small secrets of the current user (passwords, API keys) encrypted:
// AES-256-GCM under a random 256-bit key that lives in a file only the user
// may read, "secret.key" in $XDG_CONFIG_HOME/vostel-kova/ (outside the data
// directory, so a shared or portable data folder never carries the key).
// Error texts name files and system errors only, never a secret.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "utils/error.h"

namespace vk::secret_box {

// $XDG_CONFIG_HOME/vostel-kova (else ~/.config/vostel-kova); not created here.
Result<std::filesystem::path> secrets_dir();

inline constexpr std::string_view kKeyFileName = "secret.key";

class SecretBox {
 public:
  // The current user's box: the key file in secrets_dir(), created on first
  // use (folder 0700, file 0600).
  static Result<SecretBox> open_user();
  // The box of the key in this file, created when missing. A key file that
  // exists but does not hold a key is an error and is left as it is.
  static Result<SecretBox> open(const std::filesystem::path& key_file);

  SecretBox(const SecretBox&) = default;
  SecretBox& operator=(const SecretBox&) = default;
  ~SecretBox();

  // Sealed bytes: a format byte, a fresh 12-byte nonce, the cipher text and
  // the 16-byte tag. Sealing the same text twice gives different bytes.
  Result<std::string> seal(std::string_view plain) const;
  // The plain bytes; none when the bytes were sealed under another key, were
  // altered or are no sealed value at all.
  std::optional<std::string> unseal(std::string_view sealed) const;

  // The same as Base64 text, for values kept in text files.
  Result<std::string> seal_text(std::string_view plain) const;
  std::optional<std::string> unseal_text(std::string_view text) const;

 private:
  SecretBox() = default;
  std::array<unsigned char, 32> key_{};
};

}  // namespace vk::secret_box
