/*
 * Turns plugin slugs into host names and origins, keeping no state between calls. A slug is first
 * reduced to a label by host_label, then the suffix is added. The list version walks the slugs
 * twice, once to find which slug owns each label and once to build the names, because the owner is
 * known only after the whole list is seen.
 */
#include "webview/host_names.h"

#include <openssl/sha.h>

#include <algorithm>
#include <map>

#include "utils/text.h"

namespace vk::webview {
namespace {

std::string sha256_hex8(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 4; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

std::string host_of_label(const std::string& label) {
  // The suffix without its leading dot, as no label stands before it.
  if (label.empty()) return std::string(kPluginHostSuffix.substr(1));
  return label + std::string(kPluginHostSuffix);
}

}  // namespace

std::string host_label(std::string_view slug) {
  std::string label;
  size_t i = 0;
  while (i < slug.size()) {
    // utf8_next moves i past a whole character, so "é" gives one "-", not one per byte.
    char32_t c = text::utf8_next(slug, i);
    if (c >= 'A' && c <= 'Z') {
      label += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      label += static_cast<char>(c);
    } else {
      label += '-';
    }
  }
  size_t first = label.find_first_not_of('-');
  if (first == std::string::npos) return {};
  size_t last = label.find_last_not_of('-');
  return label.substr(first, last - first + 1);
}

std::string plugin_virtual_host_name(std::string_view slug) { return host_of_label(host_label(slug)); }

std::vector<std::string> plugin_virtual_host_names(const std::vector<std::string>& slugs) {
  // The first slug of each label in byte order keeps the plain name.
  std::map<std::string, std::string_view> first_of_label;
  // The map's views point into slugs, which outlives it.
  for (const std::string& slug : slugs) {
    auto [it, added] = first_of_label.emplace(host_label(slug), slug);
    if (!added && slug < it->second) it->second = slug;
  }
  std::vector<std::string> hosts;
  hosts.reserve(slugs.size());
  for (const std::string& slug : slugs) {
    std::string label = host_label(slug);
    // For "My App" and "my-app" the label is "my-app"; "M" sorts before "m", so "My App" keeps the
    // plain name. Repeats of one slug get the same name.
    if (first_of_label.at(label) == slug) {
      hosts.push_back(host_of_label(label));
    } else {
      // A name never starts with "-": an empty label gives the digits alone.
      std::string digits = sha256_hex8(slug);
      hosts.push_back(host_of_label(label.empty() ? digits : label + "-" + digits));
    }
  }
  return hosts;
}

std::string plugin_origin(std::string_view host) { return std::string(kPluginScheme) + "://" + std::string(host); }

}  // namespace vk::webview
