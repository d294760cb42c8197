/*
 * Decides which hosts may supply images and media, in two forms that must agree:
 * is_allowed_media_host tests one URI directly, while allowed_media_patterns states the same test
 * as regular expressions, which media_blocker_rules wraps into JSON. A change to the host rule in
 * one form needs the same change in the other. url_host stands apart and cuts the host out of an
 * address.
 */
#include "webview/media_filter.h"

#include <nlohmann/json.hpp>

#include "webview/host_names.h"

namespace vk::webview {
namespace {

std::string regex_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::string url_host(std::string_view url) {
  size_t start = url.find("://");
  if (start == std::string_view::npos) return {};
  std::string_view rest = url.substr(start + 3);
  // The path is cut off first, so an "@" or ":" in it is not taken for part of the host.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  return std::string(rest.substr(0, rest.find(':')));
}

bool is_allowed_media_host(std::string_view uri, std::string_view maker_domain) {
  size_t first = uri.find('/');
  if (first == std::string_view::npos) return false;
  size_t second = uri.find('/', first + 1);
  if (second == std::string_view::npos) return false;
  std::string_view host = uri.substr(second + 1);
  host = host.substr(0, host.find('/'));
  host = host.substr(0, host.find(':'));
  if (ends_with(host, kPluginHostSuffix)) return true;
  if (maker_domain.empty()) return false;
  // The dot test keeps "notexample.org" out when the maker is "example.org"; the size test comes
  // first so the index cannot wrap below zero.
  return host == maker_domain || (host.size() > maker_domain.size() && ends_with(host, maker_domain) &&
                                  host[host.size() - maker_domain.size() - 1] == '.');
}

std::vector<std::string> allowed_media_patterns(std::string_view maker_domain) {
  // Two pieces, then the host up to ":" or "/"; the host ends the URI or is
  // followed by one of them. Two patterns per host form, as the blocker has
  // no alternation.
  const std::string lead = "^[^/]*/[^/]*/";
  // Leaving "/" and ":" out of the class keeps the match inside the host, so a path ending in the
  // suffix does not count.
  std::vector<std::string> hosts{"[^/:]*" + regex_escape(kPluginHostSuffix)};
  if (!maker_domain.empty()) {
    hosts.push_back(regex_escape(maker_domain));
    hosts.push_back("[^/:]*\\." + regex_escape(maker_domain));
  }
  std::vector<std::string> patterns;
  for (const std::string& host : hosts) {
    patterns.push_back(lead + host + "$");
    patterns.push_back(lead + host + "[:/]");
  }
  return patterns;
}

std::string media_blocker_rules(std::string_view maker_domain) {
  const nlohmann::ordered_json kinds = {"image", "media"};
  nlohmann::ordered_json rules = nlohmann::ordered_json::array();
  // This rule must come first, as ignore-previous-rules cancels only rules placed before it.
  rules.push_back({{"trigger", {{"url-filter", ".*"}, {"resource-type", kinds}}}, {"action", {{"type", "block"}}}});
  for (const std::string& pattern : allowed_media_patterns(maker_domain)) {
    rules.push_back(
        {{"trigger", {{"url-filter", pattern}, {"url-filter-is-case-sensitive", true}, {"resource-type", kinds}}},
         {"action", {{"type", "ignore-previous-rules"}}}});
  }
  return rules.dump();
}

}  // namespace vk::webview
