// The save-file container: a payload length, a checksum of the stored bytes and
// an AES-256-ECB encrypted payload that holds the header words, the property
// block and the object table. Loading checks and decrypts it and parses every
// object; the cipher and the checksum are also what an editor needs to write
// a container back. Nothing here writes files.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "save_file/binary_parser.h"
#include "save_file/save_value.h"
#include "utils/sdk_error.h"

namespace vk::save_file {

// The game's fixed 32-byte save key.
struct SaveKey {
  std::array<uint8_t, 32> bytes{};
};

// 64 hex digits (either case, surrounding white space ignored) as a key.
std::optional<SaveKey> parse_save_key_hex(std::string_view hex);

// The configured key (VOSTEL_SAVE_KEY, else save.key in the data directory);
// a parse error "save key is not configured" when it is missing or malformed.
SdkResult<SaveKey> configured_save_key();

struct LoadedSave {
  std::string file_name;
  std::vector<SaveObjectEntry> object_table;
  std::vector<SaveMap> objects;  // one per entry of object_table
  SaveMap root;
  uint32_t payload_len = 0;
  uint32_t stored_crc = 0;
  uint32_t computed_crc = 0;
  uint32_t header_word0 = 0;
  uint32_t header_word1 = 0;
  int32_t engine_version = 0;
  int32_t license_version = 0;
  int32_t header_word4 = 0;
  bool crc_ok = false;
};

// Reads and parses one save with the configured key. A checksum mismatch never
// fails the load; with warn_on_crc_mismatch it is also logged.
SdkResult<LoadedSave> load_save_file(const std::filesystem::path& path, bool warn_on_crc_mismatch);

// The same on the file's bytes, with the key given.
SdkResult<LoadedSave> load_save_bytes(std::string_view file, const SaveKey& key, bool warn_on_crc_mismatch,
                                      std::string file_name = {});

// AES-256-ECB over the whole 16-byte blocks; a trailing partial block is
// copied unchanged. Output length equals input length.
std::string decrypt_save_payload(std::string_view bytes, const SaveKey& key);

// Zero-pads to a multiple of 16 and encrypts every block.
std::string encrypt_save_payload(std::string_view bytes, const SaveKey& key);

// The game's damage check over the stored (encrypted) payload bytes.
uint32_t save_crc32(std::string_view bytes);

}  // namespace vk::save_file
