// The host names that plugin pages are served from: one per plugin, under
// ".plugin.vostel", so every page has an origin (and storage) of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vk::webview {

inline constexpr std::string_view kPluginHostSuffix = ".plugin.vostel";
// The scheme the page host serves plugin folders under.
inline constexpr std::string_view kPluginScheme = "vostel-plugin";

// The label of a slug: ASCII letters lower-cased, ASCII digits kept, every
// other character "-", then "-" trimmed from both ends.
std::string host_label(std::string_view slug);

// "{label}.plugin.vostel", or "plugin.vostel" for an empty label, taken
// alone: two slugs of one label get the same name here.
std::string plugin_virtual_host_name(std::string_view slug);

// The host names of a list of slugs, one each, in the list's order, all
// different for different slugs. Among slugs whose labels collide, the first
// in byte order keeps plugin_virtual_host_name; each other one gets its
// label, "-" and the first 8 hex digits of SHA-256 of the slug, so the name
// does not depend on the list's order or on the run.
std::vector<std::string> plugin_virtual_host_names(const std::vector<std::string>& slugs);

// "vostel-plugin://{host}", the origin a page served from the host has.
std::string plugin_origin(std::string_view host);

}  // namespace vk::webview
