/*
 * Maps an editor kind to its fixed text name; ReadOnly and values outside the enum both end at
 * "read_only".
 */
#include "save_file/save_setting.h"

namespace vk::save_file {

std::string_view save_editor_kind_name(SaveEditorKind kind) {
  switch (kind) {
    case SaveEditorKind::Boolean: return "boolean";
    case SaveEditorKind::Integer: return "integer";
    case SaveEditorKind::Float: return "float";
    case SaveEditorKind::Byte: return "byte";
    case SaveEditorKind::ReadOnly: break;
  }
  return "read_only";
}

}  // namespace vk::save_file
