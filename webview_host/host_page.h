// The page the web view shows: one transparent iframe per plugin page,
// later ones above earlier ones, and the two calls the host makes into it.
#pragma once

namespace vk::webview_host {

// window.__vostel.setLayers([{slug, url, clickable}]) replaces the iframes;
// window.__vostel.deliver(slug, origin, data) posts data to that slug's
// iframe, only while the iframe's page has that origin.
// The host page forwards the pointer reports of clickable pages to the host
// as "@TOKEN@" (replaced by the host's token) followed by the JSON message.
extern const char* const kHostPageHtml;

// Runs in every document of every plugin page (not in the host page): reports
// to the host page where the page has painted something (every painted box,
// the largest first, each time its layout may have changed) and whether the
// pointer is over paint (on every move it sees).
extern const char* const kPageScript;

// The address the host page is loaded under: an origin that no plugin page has.
inline constexpr const char* kHostPageBase = "vostel-plugin://overlay.vostel/";

}  // namespace vk::webview_host
