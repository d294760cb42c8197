// Random bytes through the save-file reader, three ways: as a whole file (the
// container checks), as a decrypted payload wrapped in a container (header,
// object table, root and objects), and as a bare property stream. Nothing may
// crash, hang or grow without bound, and what loads must hold together.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "save_file/binary_parser.h"
#include "save_file/file_io.h"
#include "save_file/settings_records.h"
#include "save_file/summary.h"
#include "require.h"

namespace {

using namespace vk::save_file;

// Any key will do: the payload is encrypted here with the same one.
const SaveKey& fuzz_key() {
  static const SaveKey key = *parse_save_key_hex("5a17c0ffee5a17c0ffee5a17c0ffee5a17c0ffee5a17c0ffee5a17c0ffee5a17");
  return key;
}

void check_loaded(const LoadedSave& save, size_t file_size) {
  require(save.objects.size() == save.object_table.size());
  require(save.crc_ok == (save.stored_crc == save.computed_crc));
  require(8 + static_cast<size_t>(save.payload_len) <= file_size);
}

// Every reader over the loaded trees: they take any shape without failing.
void read_everything(LoadedSave&& save) {
  SaveSummary summary = summarize_loaded_save(std::move(save), "fuzz.save");
  (void)save_client_xp(summary);
  (void)save_profile_stats(summary);
  (void)save_playlist_skills(summary);
  (void)save_profile(summary);
  (void)save_loadouts(summary);
  (void)save_online_products(summary);
  (void)save_recent_players(summary);
  (void)save_observed_loadouts(summary);
  (void)save_video_settings(summary);
  (void)save_camera_settings(summary);
  (void)save_gameplay_settings(summary);
  require(save_object_views(summary).size() == summary.objects.size());
  for (const auto& object : summary.objects) {
    (void)read_gamepad_bindings(object);
    (void)read_pc_bindings(object);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (auto file = load_save_bytes(bytes, fuzz_key(), false)) {
    check_loaded(*file, size);
  } else {
    require(!file.error().message.empty());
  }

  const std::string cipher = encrypt_save_payload(bytes, fuzz_key());
  std::string container(8, '\0');
  const uint32_t len = static_cast<uint32_t>(cipher.size());
  const uint32_t crc = save_crc32(cipher);
  for (int i = 0; i < 4; ++i) {
    container[static_cast<size_t>(i)] = static_cast<char>(len >> (8 * i));
    container[static_cast<size_t>(4 + i)] = static_cast<char>(crc >> (8 * i));
  }
  container += cipher;
  if (auto save = load_save_bytes(container, fuzz_key(), false)) {
    check_loaded(*save, container.size());
    require(save->crc_ok);
    read_everything(std::move(*save));
  } else {
    require(!save.error().message.empty());
  }

  if (auto list = read_property_list(bytes, 0)) require(list->next <= size);
  return 0;
}
