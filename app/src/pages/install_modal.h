// The install modal of the Plugins tab: a choice between the maker's
// catalogue and a zip archive on disk, then the catalogue's searchable pages
// of cards with banners and an Install, Installing..., Enable or Disable
// button each. The modal asks the shell for the network work (the list, the
// banners, a download) through its requests; enabling, disabling and the zip
// install it carries out itself.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events/app_event.h"
#include "pages/page_context.h"
#include "ui/file_dialogs.h"
#include "vk/platform/file_dialog.h"

namespace vk::plugins {
struct LoadedPlugin;
}  // namespace vk::plugins

namespace vk::pages {

enum class BannerState : uint8_t { loading, loaded, failed };
struct Banner {
  BannerState state = BannerState::loading;
  std::shared_ptr<const std::string> bytes;  // the image file, when loaded
};

// What the modal asks the shell to start after the frame.
struct InstallModalRequests {
  bool fetch = false;
  std::vector<std::string> banners;  // banner paths, each asked for once while the modal is open
  std::optional<std::string> install;
};

struct InstallModalState {
  bool install_modal_open = false;
  bool catalog_view = false;
  bool catalog_fetching = false;
  std::vector<ev::CatalogueEntry> catalog_items;
  std::string catalog_search;
  // The catalogue id whose download runs; the pump clears it with the result.
  std::optional<std::string> installing_plugin_id;
  std::optional<std::string> catalog_error;
  std::map<std::string, Banner, std::less<>> banner_cache;
  unsigned catalog_page = 0;
  // The zip picker while it waits for an answer.
  std::unique_ptr<ui::FileDialogRequest> zip_dialog;
  InstallModalRequests requests;
};

// Back to a closed, empty modal (the catalogue, its search and banners
// dropped); the mark of a running download stays until its result.
void reset_install_modal(InstallModalState& state);
// The Plugins tab's button: an empty modal, open on the source choice.
void open_install_modal(InstallModalState& state);

// Full Unicode lower case, for the search.
std::string unicode_lower(std::string_view text);
// `lowered_search` is already lower case; empty matches everything. Looks
// at the name, the author and the short description only.
bool catalogue_entry_matches(const ev::CatalogueEntry& entry, std::string_view lowered_search);

struct CataloguePage {
  unsigned page = 0;   // 0-based, within the pages
  unsigned total = 1;  // at least 1
  std::vector<const ev::CatalogueEntry*> entries;
};
// The matches of the search, 10 a page; `page` is lowered onto the last page.
CataloguePage catalogue_page(const std::vector<ev::CatalogueEntry>& items, std::string_view search, unsigned& page);

// The short description on one line, cut to 117 characters and "..." when
// longer than 120.
std::string card_description(std::string_view short_description);

enum class CardButtonKind : uint8_t { install, installing, enable, disable };
struct CardButton {
  CardButtonKind kind = CardButtonKind::install;
  bool enabled = true;
  std::string slug;  // the installed plugin's folder, for enable and disable
};
// An installed plugin with the id offers Enable or Disable; else the
// running download shows Installing...; else Install, usable with an id.
CardButton catalog_item_button(const std::vector<plugins::LoadedPlugin>& records,
                               const std::optional<std::string>& installing, std::string_view id);

// The modal's window while it is open.
// over_main_window: makes the zip picker modal over the main window.
void install_modal_window(PageContext& context, InstallModalState& state,
                          const std::function<platform::FileDialog(platform::FileDialog)>& over_main_window);

// The button of the Plugins tab's header that opens the modal.
void install_plugin_button(InstallModalState& state);

}  // namespace vk::pages
