// One row of a save's settings list: an editable value with the byte offset
// where it lives in the save, or a read-only view of a value, or a controller
// binding. What the settings list builds and the editor looks up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vk::save_file {

// How a value may be edited, and so how many bytes an edit writes.
enum class SaveEditorKind : std::uint8_t {
  ReadOnly = 0,
  Boolean = 1,  // one byte, 0 or 1
  Integer = 2,  // four bytes, signed little-endian
  Float = 3,    // four bytes, IEEE single little-endian
  Byte = 4,     // one byte, 0 to 255
};

// "read_only", "boolean", "integer", "float" or "byte": the names plugins see.
std::string_view save_editor_kind_name(SaveEditorKind kind);

struct SaveSetting {
  std::string id;        // "<object index>:<byte offset>", or "binding:<action label>"
  std::string category;  // "Camera", "Video", ..., "Controller Bindings"
  std::string name;      // readable path inside the object: "Camera / FOV", "Foo [2]"
  std::string value;     // the current value as text
  std::uint64_t byte_offset = 0;  // into the property data; 0 for rows not editable in place
  SaveEditorKind editor_kind = SaveEditorKind::ReadOnly;

  friend bool operator==(const SaveSetting&, const SaveSetting&) = default;
};

}  // namespace vk::save_file
