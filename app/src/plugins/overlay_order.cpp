/*
 * Ranks plugins by where their slug first stands in the configured order and sorts by that rank.
 * overlay_stack gathers layers and drawing slugs in one pass over the manager's records, sorts
 * only the layers, then derives the drawing list from them, so both lists share one order.
 */
#include "plugins/overlay_order.h"

#include <algorithm>
#include <functional>

namespace vk::plugins {
namespace {

// The one ordering both lists use: stable, so equals keep the list's order.
template <class T>
void stack(std::vector<T>& items, const std::vector<std::string>& overlay_order,
           const std::function<std::string_view(const T&)>& slug_of) {
  // An unlisted folder ranks past the list: after every listed one.
  auto rank = [&](const T& item) {
    // With the order {b, a}, b ranks 0, a ranks 1 and any other slug gets the list's size, 2. A
    // slug listed twice counts at its first place.
    auto listed = std::find(overlay_order.begin(), overlay_order.end(), slug_of(item));
    return static_cast<size_t>(listed - overlay_order.begin());
  };
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return rank(a) < rank(b); });
}

}  // namespace

void sort_into_overlay_order(std::vector<std::string>& slugs, const std::vector<std::string>& overlay_order) {
  stack<std::string>(slugs, overlay_order, [](const std::string& slug) { return std::string_view(slug); });
}

OverlayStack overlay_stack(const PluginManager& manager, const std::vector<std::string>& overlay_order) {
  OverlayStack stack_of;
  std::vector<std::string_view> draws;
  for (const LoadedPlugin& record : manager.records) {
    if (auto layer = plugin_overlay_layer(manager, record)) stack_of.layers.push_back(std::move(*layer));
    if (plugin_has_on_overlay(record)) draws.push_back(record.slug);
  }
  stack<OverlayLayer>(stack_of.layers, overlay_order,
                      [](const OverlayLayer& layer) { return std::string_view(layer.slug); });
  // A plugin that draws but gave no layer is left out of the drawing list.
  for (const OverlayLayer& layer : stack_of.layers) {
    if (std::find(draws.begin(), draws.end(), layer.slug) != draws.end()) stack_of.drawing.push_back(layer.slug);
  }
  return stack_of;
}

}  // namespace vk::plugins
