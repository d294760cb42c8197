// Which hosts plugin pages may load images and media from: the plugins' own
// hosts and the maker's site. Everything else would let a page pull remote
// content over the game.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vk::webview {

// The host of an address such as "https://example.org:8443/x" ("example.org");
// empty when it has none.
std::string url_host(std::string_view url);

// The host is the third piece of the URI split at "/", cut at its first ":".
// Allowed: hosts ending ".plugin.vostel", the maker's domain itself and its
// subdomains. Exact and case-sensitive; a URI of fewer than three pieces is
// not allowed.
bool is_allowed_media_host(std::string_view uri, std::string_view maker_domain);

// The same rule as regular expressions over the whole URI (ECMAScript syntax
// within what the page host's content blocker reads: ^, $, classes, escapes):
// a URI is allowed when one of them matches.
std::vector<std::string> allowed_media_patterns(std::string_view maker_domain);

// The content-blocker rule list the page host loads: block images and media,
// then let the allowed patterns through.
std::string media_blocker_rules(std::string_view maker_domain);

}  // namespace vk::webview
