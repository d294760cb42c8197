// The page the web view shows: one transparent iframe per plugin page,
// later ones above earlier ones, and the two calls the host makes into it.
#pragma once

namespace vk::webview_host {

// window.__vostel.setLayers([{slug, url, clickable}]) replaces the iframes;
// window.__vostel.deliver(slug, origin, data) posts data to that slug's
// iframe, only while the iframe's page has that origin.
extern const char* const kHostPageHtml;

// The address the host page is loaded under: an origin that no plugin page has.
inline constexpr const char* kHostPageBase = "vostel-plugin://overlay.vostel/";

}  // namespace vk::webview_host
