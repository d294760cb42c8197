#include "host_page.h"

namespace vk::webview_host {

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
  window.__vostel = { setLayers: setLayers, deliver: deliver };
})();
</script></body></html>
)HTML";

}  // namespace vk::webview_host
