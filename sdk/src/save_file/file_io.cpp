/*
 * Takes a save container apart, from raw bytes to parsed objects. load_save_file fetches the bytes
 * and the key, and load_save_bytes does the rest in a fixed order: lengths, checksum over the
 * still encrypted bytes, decryption, six header words, object table, root list, objects. The last
 * header word says where the table begins, and the table in turn says where the objects lie.
 * Encryption and the checksum are separate functions that loading and writing can share.
 */
#include "save_file/file_io.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <new>

#include "utils/files.h"
#include "utils/service_settings.h"
#include "utils/text.h"

namespace vk::save_file {

namespace {

// Builds the table for a CRC that takes the highest bit first. Entry 1 starts as 0x01000000,
// reaches the top bit after seven shifts, and the eighth turns it into 0x04C11DB7.
constexpr std::array<uint32_t, 256> make_crc_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    table[i] = r;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads four bytes without a bounds check; callers compare the size first.
uint32_t le32(std::string_view data, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(data[offset + static_cast<size_t>(i)]);
  return v;
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// ECB over whole blocks. The cipher only fails when OpenSSL cannot allocate,
// which is reported the way any failed allocation is.
void aes_ecb(std::string& inout, size_t whole, const SaveKey& key, bool encrypt) {
  if (whole == 0) return;
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  // Padding is off, so the output is exactly as long as the input and no final call is needed. The
  // update below may then work in place, and a different output length counts as failure.
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key.bytes.data(), nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    throw std::bad_alloc();
  }
  auto* data = reinterpret_cast<unsigned char*>(inout.data());
  int out_len = 0;
  if (EVP_CipherUpdate(ctx.get(), data, &out_len, data, static_cast<int>(whole)) != 1 ||
      static_cast<size_t>(out_len) != whole) {
    throw std::bad_alloc();
  }
}

std::string lossy_file_name(const std::filesystem::path& path) {
  std::string raw = path.filename().string();
  if (text::is_valid_utf8(raw)) return raw;
  std::string out;
  for (size_t i = 0; i < raw.size();) text::append_utf8(out, text::utf8_next(raw, i));
  return out;
}

SdkError parse_error(std::string message) { return SdkError::parse(std::move(message)); }

}  // namespace

std::optional<SaveKey> parse_save_key_hex(std::string_view hex) {
  hex = text::trim(hex);
  if (hex.size() != 64) return std::nullopt;
  SaveKey key;
  for (size_t i = 0; i < 32; ++i) {
    int hi = hex_digit(hex[2 * i]);
    int lo = hex_digit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Two digits make one byte: "a3" gives 10 * 16 + 3 = 163.
    key.bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return key;
}

SdkResult<SaveKey> configured_save_key() {
  if (auto hex = service_settings::save_key_hex()) {
    if (auto key = parse_save_key_hex(*hex)) return *key;
  }
  return std::unexpected(parse_error("save key is not configured"));
}

uint32_t save_crc32(std::string_view bytes) {
  uint32_t reg = 0x10340DFEu;
  for (char c : bytes) {
    // The register's top byte, mixed with the input byte, picks the table entry. Without the cast
    // to uint8_t a negative char would index outside the table.
    reg = (reg << 8) ^ kCrcTable[static_cast<uint8_t>(c) ^ (reg >> 24)];
  }
  return ~reg;
}

std::string decrypt_save_payload(std::string_view bytes, const SaveKey& key) {
  std::string out(bytes);
  // Of 37 bytes the first 32 are decrypted and the last 5 stay as they are.
  aes_ecb(out, out.size() - out.size() % 16, key, false);
  return out;
}

std::string encrypt_save_payload(std::string_view bytes, const SaveKey& key) {
  std::string out(bytes);
  // Rounds up to whole blocks: 33 bytes become 48, while 32 stay 32. The original length is not
  // recorded here.
  out.resize((out.size() + 15) / 16 * 16, '\0');
  aes_ecb(out, out.size(), key, true);
  return out;
}

SdkResult<LoadedSave> load_save_file(const std::filesystem::path& path, bool warn_on_crc_mismatch) {
  // The file is read before the key is looked up, so an unreadable path gives an io error even
  // when no key is configured.
  auto bytes = files::read_bytes(path);
  if (!bytes) return std::unexpected(SdkError::io(bytes.error()));
  auto key = configured_save_key();
  if (!key) return std::unexpected(key.error());
  return load_save_bytes(*bytes, *key, warn_on_crc_mismatch, lossy_file_name(path));
}

SdkResult<LoadedSave> load_save_bytes(std::string_view file, const SaveKey& key, bool warn_on_crc_mismatch,
                                      std::string file_name) {
  if (file.size() < 4) return std::unexpected(parse_error("u32 out of range at 0"));
  if (file.size() < 8) return std::unexpected(parse_error("u32 out of range at 4"));
  LoadedSave save;
  save.file_name = std::move(file_name);
  save.payload_len = le32(file, 0);
  save.stored_crc = le32(file, 4);
  // The size is at least 8 here, so the subtraction cannot wrap. Bytes after the stated payload
  // are ignored.
  if (file.size() - 8 < save.payload_len) return std::unexpected(parse_error("encrypted payload out of range"));
  std::string_view stored = file.substr(8, save.payload_len);
  save.computed_crc = save_crc32(stored);
  save.crc_ok = save.stored_crc == save.computed_crc;
  if (!save.crc_ok && warn_on_crc_mismatch) {
    spdlog::warn("CRC mismatch: expected 0x{:08X}, got 0x{:08X}", save.stored_crc, save.computed_crc);
  }

  // d and block are views into this string, so it must live until the last object is parsed.
  const std::string payload = decrypt_save_payload(stored, key);
  const std::string_view d = payload;
  constexpr std::array<size_t, 6> kWordOffsets = {0, 4, 8, 12, 16, 20};
  std::array<uint32_t, 6> words{};
  for (size_t i = 0; i < kWordOffsets.size(); ++i) {
    size_t at = kWordOffsets[i];
    if (d.size() < at + 4) return std::unexpected(parse_error(fmt::format("{} out of range at {}", at < 8 ? "u32" : "i32", at)));
    words[i] = le32(d, at);
  }
  save.header_word0 = words[0];
  save.header_word1 = words[1];
  save.engine_version = static_cast<int32_t>(words[2]);
  save.license_version = static_cast<int32_t>(words[3]);
  save.header_word4 = static_cast<int32_t>(words[4]);
  const int32_t n = static_cast<int32_t>(words[5]);
  // The count n starts at offset 20 and includes its own 4 bytes. With n = 104 the table begins at
  // 124 and the block covers 24 to 124, which is n - 4 = 100 bytes. A value below 4 would put the
  // table before the block and wrap its length.
  if (n < 4 || 20 + static_cast<size_t>(n) > d.size()) return std::unexpected(parse_error("savedata out of range"));

  const size_t table_at = 20 + static_cast<size_t>(n);
  const std::string_view block = d.substr(24, table_at - 24);
  // One budget for the whole payload: the table, the root and every object.
  ReadBudget budget(d.size());
  auto table = read_object_table(d, table_at, &budget);
  if (!table) return std::unexpected(parse_error(std::move(table.error())));
  // The root list begins 4 bytes into the block, at payload offset 28. Unlike a damaged object, a
  // root that does not parse fails the whole load.
  auto root = read_property_list(block, 4, &budget);
  if (!root) return std::unexpected(parse_error(std::move(root.error())));
  auto objects = read_objects(*table, block, &budget);
  if (!objects) return std::unexpected(parse_error(std::move(objects.error())));

  save.object_table = std::move(*table);
  save.objects = std::move(*objects);
  save.root = std::move(root->value);
  return save;
}

}  // namespace vk::save_file
