/*
 * Makes a request token from a Base32 key and a Unix time. The key is decoded to bytes, the number
 * of the 30-second step is signed with HMAC-SHA-1, eight decimal digits are cut from the
 * signature, and their MD5 digest is returned as hex text. app_token_now only supplies the clock
 * and the configured key to app_token_at.
 */
#include "tracker/app_token.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <chrono>
#include <vector>

#include "utils/service_settings.h"

namespace vk::tracker {

namespace {

// Collects five bits per character and emits a byte once eight are there. "ME" is 12 and 4, so the
// buffer holds 388 in ten bits; shifting out two gives the byte 97. Leftover bits are dropped, and
// lower-case letters are refused.
Result<std::vector<unsigned char>> decode_base32(std::string_view key) {
  std::vector<unsigned char> out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : key) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '-') continue;
    std::uint32_t value;
    if (c >= 'A' && c <= 'Z') {
      value = static_cast<std::uint32_t>(c - 'A');
    } else if (c >= '2' && c <= '7') {
      value = static_cast<std::uint32_t>(c - '2') + 26;
    } else {
      return fail("request key must be Base32 encoded");
    }
    buffer = (buffer << 5) | value;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>(buffer >> bits));
      buffer &= (1u << bits) - 1;
    }
  }
  return out;
}

}  // namespace

Result<std::string> app_token_at(std::string_view key, std::int64_t unix_seconds) {
  if (unix_seconds < 0) return fail("system clock is before Unix epoch");
  auto key_bytes = decode_base32(key);
  if (!key_bytes) return std::unexpected(key_bytes.error());
  // Also reached by a key of separators only, or of a single character, whose five bits make no
  // byte.
  if (key_bytes->empty()) return fail("request key is missing");

  std::uint64_t counter = static_cast<std::uint64_t>(unix_seconds) / 30;
  std::array<unsigned char, 8> message{};
  // Writes the counter with its highest byte first: second 59 is step 1, giving seven zero bytes
  // and then 1.
  for (int i = 7; i >= 0; --i) {
    message[static_cast<size_t>(i)] = static_cast<unsigned char>(counter & 0xFF);
    counter >>= 8;
  }

  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int mac_len = 0;
  if (HMAC(EVP_sha1(), key_bytes->data(), static_cast<int>(key_bytes->size()), message.data(), message.size(),
           mac.data(), &mac_len) == nullptr ||
      mac_len != 20) {
    return fail("failed to compute the request token");
  }
  // The offset is at most 15, so the four bytes read end at index 18 at the latest, inside the
  // 20-byte signature.
  size_t offset = mac[19] & 0x0F;
  std::uint32_t number = (static_cast<std::uint32_t>(mac[offset]) << 24) |
                         (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                         (static_cast<std::uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
  number &= 0x7FFFFFFF;
  std::uint32_t code = number % 100000000;

  std::array<char, 8> digits{};
  // Filling from the right keeps leading zeros: 1234 becomes "00001234".
  for (int i = 7; i >= 0; --i) {
    digits[static_cast<size_t>(i)] = static_cast<char>('0' + code % 10);
    code /= 10;
  }

  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_len = 0;
  if (EVP_Digest(digits.data(), digits.size(), digest.data(), &digest_len, EVP_md5(), nullptr) != 1) {
    return fail("failed to compute the request token");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(digest_len * 2);
  for (unsigned int i = 0; i < digest_len; ++i) {
    token.push_back(kHex[digest[i] >> 4]);
    token.push_back(kHex[digest[i] & 0x0F]);
  }
  return token;
}

Result<std::string> app_token_now() {
  // An unset key decodes to nothing and reads as missing; the clock check in
  // app_token_at comes first, so a clock before the epoch wins over a bad key.
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Rounding down turns half a second before the epoch into -1, which app_token_at refuses;
  // truncation would give 0.
  std::int64_t seconds = std::chrono::floor<std::chrono::seconds>(since_epoch).count();
  return app_token_at(service_settings::request_key().value_or(""), seconds);
}

}  // namespace vk::tracker
