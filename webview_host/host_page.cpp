/*
 * Holds two pages of script as string constants that together turn mouse paint in plugin iframes
 * into one stream of reports for the host process. The page script runs inside each iframe,
 * measures what is painted and posts the boxes to its parent window. The host page listens there,
 * drops all but the reports of the topmost clickable iframe, and passes those on through the
 * WebKit message handler with a token in front. In the other direction, the host calls setLayers
 * to rebuild the iframes and deliver to post data into one of them, so setLayers must come before
 * deliver can find a target.
 */
#include "host_page.h"

namespace vk::webview_host {

// Iframes are appended in list order and overlap fully, so the last is on top: with clickable A,
// clickable B and then a non-clickable C, only B's reports pass. The sender is matched by window
// object, not by anything the message claims. setLayers first sends an empty report, so boxes of
// removed pages do not keep taking the mouse. deliver posts to the first iframe whose data-slug
// matches and does nothing when none does. A report without a region sends null, and a rects list
// is cut to 256 entries. The text @TOKEN@ must stay here once, as only its first occurrence is
// replaced.
const char* const kHostPageHtml = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0; height: 100%; background: transparent; overflow: hidden; }
#layers { position: absolute; inset: 0; }
#layers > iframe { position: absolute; inset: 0; width: 100%; height: 100%; border: 0;
  background: transparent; pointer-events: none; }
#layers > iframe[data-clickable="true"] { pointer-events: auto; }
</style></head><body><div id="layers"></div><script>
(function () {
  var container = document.getElementById('layers');
  function setLayers(layers) {
    // Every page reloads: the host forgets what they had painted.
    toHost({ kind: 'pointer-hit', hit: false, rects: [] });
    while (container.firstChild) container.removeChild(container.firstChild);
    (layers || []).forEach(function (layer) {
      var frame = document.createElement('iframe');
      frame.setAttribute('scrolling', 'no');
      frame.setAttribute('data-clickable', layer.clickable === true ? 'true' : 'false');
      frame.setAttribute('allowtransparency', 'true');
      frame.src = layer.url;
      frame.setAttribute('data-slug', layer.slug);
      container.appendChild(frame);
    });
  }
  function deliver(slug, origin, data) {
    var frames = container.querySelectorAll('iframe');
    for (var i = 0; i < frames.length; i++) {
      if (frames[i].getAttribute('data-slug') !== slug) continue;
      // Only to the plugin's own origin: a page that went elsewhere gets nothing.
      if (frames[i].contentWindow) frames[i].contentWindow.postMessage(data, origin);
      return;
    }
  }
  // The host hears only what carries the token, so a plugin page that finds
  // the message channel cannot speak for the host page.
  var token = '@TOKEN@';
  function toHost(message) {
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.vostel) handlers.vostel.postMessage(token + JSON.stringify(message));
  }
  // Every clickable iframe covers the whole window, so the topmost one takes
  // all the input the window gets: only its reports shape the window, or the
  // paint of a page below would take clicks that nothing receives.
  window.addEventListener('message', function (event) {
    var data = event.data;
    if (!data || typeof data !== 'object' || data.__vostelPointerHit !== true) return;
    var frames = container.querySelectorAll('iframe[data-clickable="true"]');
    var top = frames.length ? frames[frames.length - 1] : null;
    if (!top || top.contentWindow !== event.source) return;
    var message = { kind: 'pointer-hit', hit: data.hit === true, region: data.region === undefined ? null : data.region };
    if (Array.isArray(data.rects)) message.rects = data.rects.slice(0, 256);
    toHost(message);
  });
  window.__vostel = { setLayers: setLayers, deliver: deliver };
})();
</script></body></html>
)HTML";

}  // namespace vk::webview_host

namespace vk::webview_host {

// Moves post the largest box under the pointer without rects; layout posts hit false with the full
// list. The pending flag folds a burst of changes into one report per animation frame. A box
// counts when its element is a control, picture or scroller, or has a visible background, border,
// shadow or outline: rgba(0, 0, 0, 0) is not visible, and bare text in a plain div gives none.
// Layout boxes are clipped, so one from -20 to 80 becomes 0 to 80, and 200x200 sorts before
// 100x50. Tag names are upper-cased because SVG elements report theirs in lower case.
const char* const kPageScript = R"JS((function () {
  if (window.top === window || window.__vostelPointerHitInstalled) return;
  window.__vostelPointerHitInstalled = true;

  function visibleColour(colour) {
    if (!colour || colour === 'transparent') return false;
    var rgba = /^rgba\(([^,]*),([^,]*),([^,]*),([^)]*)\)$/i.exec(colour.trim());
    return !(rgba && parseFloat(rgba[4]) <= 0);
  }
  var tags = { A: 1, BUTTON: 1, INPUT: 1, SELECT: 1, TEXTAREA: 1, SUMMARY: 1, IMG: 1, SVG: 1, CANVAS: 1, VIDEO: 1 };
  var scrolling = /^(auto|scroll)$/;
  // The element's box when it shows something a click could be meant for.
  function paintedBox(el) {
    var s = window.getComputedStyle(el);
    if (!s || s.display === 'none' || s.visibility === 'hidden' || !(parseFloat(s.opacity) > 0)) return null;
    var r = el.getBoundingClientRect();
    if (!(r.width > 0 && r.height > 0)) return null;
    if (tags[String(el.tagName).toUpperCase()] || el.isContentEditable || typeof el.onclick === 'function' ||
        el.getAttribute('role') === 'button') return r;
    if (visibleColour(s.backgroundColor) || s.backgroundImage !== 'none') return r;
    if (s.boxShadow !== 'none' || s.outlineStyle !== 'none') return r;
    var sides = ['Top', 'Right', 'Bottom', 'Left'];
    for (var i = 0; i < sides.length; i++) {
      var side = 'border' + sides[i];
      if (parseFloat(s[side + 'Width']) > 0 && s[side + 'Style'] !== 'none' && visibleColour(s[side + 'Color'])) {
        return r;
      }
    }
    if ((scrolling.test(s.overflow) || scrolling.test(s.overflowX) || scrolling.test(s.overflowY)) &&
        (el.scrollHeight > el.clientHeight || el.scrollWidth > el.clientWidth)) return r;
    return null;
  }
  function sides(r) { return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; }
  function post(hit, region, rects) {
    var message = { __vostelPointerHit: true, hit: hit, region: region };
    if (rects) message.rects = rects;
    window.parent.postMessage(message, '*');
  }

  document.addEventListener('mousemove', function (event) {
    var best = null;
    var any = false;
    var under = document.elementsFromPoint(event.clientX, event.clientY);
    for (var i = 0; i < under.length; i++) {
      var r = paintedBox(under[i]);
      if (!r) continue;
      any = true;
      if (!best || r.width * r.height > best.width * best.height) best = r;
    }
    post(any, best ? sides(best) : null);
  }, true);

  // Every painted box clipped to the viewport, the largest first (the first
  // found among equals), at most 256.
  var pending = false;
  function layout() {
    if (pending) return;
    pending = true;
    window.requestAnimationFrame(function () {
      pending = false;
      var found = [];
      var width = window.innerWidth;
      var height = window.innerHeight;
      var all = document.body ? document.body.getElementsByTagName('*') : [];
      for (var i = 0; i < all.length; i++) {
        var r = paintedBox(all[i]);
        if (!r) continue;
        var c = { left: Math.max(r.left, 0), top: Math.max(r.top, 0),
                  right: Math.min(r.right, width), bottom: Math.min(r.bottom, height) };
        if (c.right > c.left && c.bottom > c.top) {
          found.push({ box: c, area: (c.right - c.left) * (c.bottom - c.top), order: found.length });
        }
      }
      found.sort(function (a, b) { return b.area - a.area || a.order - b.order; });
      var rects = found.slice(0, 256).map(function (f) { return f.box; });
      post(false, rects.length ? rects[0] : null, rects);
    });
  }
  document.addEventListener('transitionend', layout, true);
  document.addEventListener('animationend', layout, true);
  window.addEventListener('load', layout);
  window.addEventListener('resize', layout);
  function parsed() {
    new MutationObserver(layout).observe(document.documentElement,
                                         { attributes: true, childList: true, subtree: true });
    if (window.ResizeObserver) new ResizeObserver(layout).observe(document.documentElement);
    layout();
    setTimeout(layout, 50);
    setTimeout(layout, 300);
  }
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', parsed);
  } else {
    parsed();
  }
})();
)JS";

}  // namespace vk::webview_host
