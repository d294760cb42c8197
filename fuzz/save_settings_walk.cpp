// Random bytes through the settings walk of a save's property data: it must
// never crash, hang or grow without bound, and every editable row it lists
// must point at bytes inside the data, where an edit will write.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "save_file/binary_parser.h"
#include "save_file/settings_list.h"
#include "require.h"

namespace {

size_t width(vk::save_file::SaveEditorKind kind) {
  using Kind = vk::save_file::SaveEditorKind;
  switch (kind) {
    case Kind::Integer:
    case Kind::Float: return 4;
    case Kind::Boolean:
    case Kind::Byte: return 1;
    case Kind::ReadOnly: break;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<vk::save_file::SaveSetting> rows;
  vk::save_file::ReadBudget budget(bytes.size());
  auto walked = vk::save_file::walk_setting_properties(bytes, 0, bytes.size(), 3, "Camera", "", rows, &budget);
  if (!walked) require(!walked.error().message.empty());
  for (const auto& row : rows) {
    const size_t w = width(row.editor_kind);
    if (w > 0) require(row.byte_offset <= bytes.size() && bytes.size() - row.byte_offset >= w);
    require(row.id == "3:" + std::to_string(row.byte_offset));
  }
  return 0;
}
