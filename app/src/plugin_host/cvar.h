// Console variables: named values that plugins publish, that the console and
// other plugins read and change, persisted in the owning plugin's settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "plugin_host/cvar_value.h"
#include "plugin_host/store.h"
#include "utils/error.h"

namespace vk::plugin_host {

struct CvarEntry {
  std::string owner;  // slug of the plugin that registered the name
  std::optional<CvarValue> value;
  PluginStoreCell store;  // the owner's store, where every change is written
};

// Names compare byte for byte; nothing depends on the order of entries.
struct CvarRegistry {
  std::unordered_map<std::string, CvarEntry> entries;
};

// Empty, or white space at an end or inside, is refused with its message.
Result<void> validate_cvar_name(std::string_view name);

// Registers a free name for the owner and restores the value stored in the
// owner's settings; a name already taken is refused, also for its owner.
Result<void> cvar_register(CvarRegistry& registry, std::string_view name, std::string_view owner,
                           PluginStoreCell store);

// Anyone may set a registered cvar, to a value of any kind; the owner's
// settings file is rewritten.
Result<void> cvar_set(CvarRegistry& registry, std::string_view name, CvarValue value);

enum class CvarState { NotRegistered, Unset, Set };
struct CvarReading {
  CvarState state = CvarState::NotRegistered;
  std::optional<CvarValue> value;  // present when Set

  bool operator==(const CvarReading&) const = default;
};
CvarReading cvar_get(const CvarRegistry& registry, std::string_view name);

// Only the owner may delete; the name leaves the registry and the owner's settings.
Result<void> cvar_delete(CvarRegistry& registry, std::string_view name, std::string_view requester);

// Drops every name a plugin owns when it unloads; the stored values stay so
// that the next registration restores them.
void cvar_remove_owner(CvarRegistry& registry, std::string_view owner);

// A parsed console line "cvar <name> [value]".
struct CvarCommand {
  std::string name;
  std::optional<CvarValue> value;  // none: show the value; else set it

  bool operator==(const CvarCommand&) const = default;
};
Result<CvarCommand> parse_cvar_command(std::string_view line);

}  // namespace vk::plugin_host
