/*
 * Puts an icon with a two-item menu on the session bus and turns the panel's calls into requests
 * to the program. create_tray_icon connects, exports both objects, registers with the watcher and
 * starts the thread; from then on TrayHandle::run processes the bus, and the callbacks below run
 * inside it with the handle as userdata. Clicks flow through handle to request, and a request that
 * cannot be delivered ends the loop. In the other direction relabel_tray changes the labels under
 * the mutex and wakes the loop, which announces a new layout that the panel then fetches.
 */
#include "desktop/tray.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "utils/threads.h"

namespace vk::desktop {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr int kToggleItem = 1;
constexpr int kCloseItem = 2;
// Bounds the pixel buffer to 1024 * 1024 * 4 = 4,194,304 bytes.
constexpr int kMaxIconSide = 1024;

}  // namespace

// Owns the connection, its slots, the wake descriptor and the thread. An sd-bus connection must
// not be used from two threads at once, so once the thread runs, others only change the fields
// under mutex or set stop, and then call poke. sd-bus holds this object's address as userdata, so
// it must not move while the slots live.
class TrayHandle {
 public:
  TrayOptions options;
  sd_bus* bus = nullptr;
  sd_bus_slot* item_slot = nullptr;
  sd_bus_slot* menu_slot = nullptr;
  sd_bus_slot* watch_slot = nullptr;
  std::string name;
  int wake_fd = -1;
  std::atomic<bool> stop{false};

  // Shared with the UI thread.
  std::mutex mutex;
  TrayLabels labels;
  bool relabel_pending = false;
  // Rises with each relabel and goes out in both the layout reply and LayoutUpdated, so a panel
  // can tell whether its copy is old.
  std::uint32_t revision = 1;

  std::jthread thread;

  // Joins first, since run uses bus and wake_fd until it returns; stop is set before the poke so
  // that the woken loop sees it. The final flush sends replies still queued. This also runs on a
  // half-built handle, where unset members are null or -1. It must not run on the tray thread, for
  // instance from inside forward_toggle, because a thread cannot join itself.
  ~TrayHandle() {
    if (thread.joinable()) {
      stop.store(true);
      poke();
      thread.join();
    }
    sd_bus_slot_unref(watch_slot);
    sd_bus_slot_unref(menu_slot);
    sd_bus_slot_unref(item_slot);
    if (bus) sd_bus_flush_close_unref(bus);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  // Adds one to the eventfd counter, which stays readable until run reads it, so a poke that lands
  // between run's checks and its poll still ends the wait.
  void poke() const {
    std::uint64_t one = 1;
    if (wake_fd >= 0) (void)!::write(wake_fd, &one, sizeof one);
  }

  // Returns a copy, because relabel_tray may replace the text once the lock is released. Any id
  // but kToggleItem gives the close text, so callers sort out other ids first.
  std::string label_of(int id) {
    std::lock_guard lock(mutex);
    return id == kToggleItem ? labels.toggle : labels.close;
  }

  // A request from the panel; false when the UI side is gone.
  bool request(int item) {
    if (item == kToggleItem) {
      spdlog::info("tray command requested: TrayToggleVisibility");
      return options.forward_toggle ? options.forward_toggle(ev::TrayToggleVisibility{}) : false;
    }
    spdlog::info("tray command requested: TrayQuit");
    // Quit never waits for a visibility change to settle.
    return options.control_tx.send(ev::TrayQuit{});
  }
  // Runs on the tray thread inside sd_bus_process, without the mutex held. After a failed request
  // the loop ends once the current callback has returned; the handle itself stays until its owner
  // drops it.
  void handle(int item) {
    if (!request(item)) stop.store(true);
  }

  // Sent without a reply callback, so a failure for want of a watcher passes unnoticed;
  // on_watcher_owner repeats the call when one appears.
  void register_with_watcher() {
    sd_bus_call_method_async(bus, nullptr, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                             nullptr, nullptr, "s", name.c_str());
  }

  // Bus work comes first, then a pending relabel, and only when neither is left does the loop
  // sleep in poll.
  void run() {
    while (!stop.load()) {
      int r = sd_bus_process(bus, nullptr);
      if (r < 0) break;  // the bus went away
      if (r > 0) continue;
      bool relabel = false;
      std::uint32_t revision_now = 0;
      {
        std::lock_guard lock(mutex);
        // Taking the flag and the number under one lock keeps them paired: two relabels before
        // this point make one signal, with the newer revision.
        relabel = std::exchange(relabel_pending, false);
        revision_now = revision;
      }
      if (relabel) {
        sd_bus_emit_signal(bus, kMenuPath, kMenuInterface, "LayoutUpdated", "ui", revision_now, 0);
        // The signal may still be queued for writing, so sd_bus_process gets another turn before
        // the loop sleeps.
        continue;
      }
      // sd_bus_get_timeout gives an absolute CLOCK_MONOTONIC time, or UINT64_MAX for no deadline,
      // which leaves poll with its endless -1.
      std::uint64_t usec = UINT64_MAX;
      sd_bus_get_timeout(bus, &usec);
      int timeout = -1;
      if (usec != UINT64_MAX) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::uint64_t now_usec = std::uint64_t(now.tv_sec) * 1000000 + std::uint64_t(now.tv_nsec) / 1000;
        // Rounds up so that poll does not wake just before the deadline and spin: 1500
        // microseconds left give (1500 + 999) / 1000 = 2 ms. The cap of 60000 ms keeps the value
        // within int; waking early only costs one more pass.
        timeout = usec <= now_usec ? 0 : static_cast<int>(std::min<std::uint64_t>((usec - now_usec + 999) / 1000, 60000));
      }
      pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}, {wake_fd, POLLIN, 0}};
      if (::poll(fds, 2, timeout) < 0 && errno != EINTR) break;
      // Reading sets the counter back to zero; left unread, it would make each later poll return
      // at once.
      if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        (void)!::read(wake_fd, &count, sizeof count);
      }
    }
  }
};

void TrayHandleDeleter::operator()(TrayHandle* handle) const { delete handle; }

namespace {

TrayHandle* self(void* userdata) { return static_cast<TrayHandle*>(userdata); }

// ---- the item ----

int get_string(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* userdata,
               sd_bus_error*) {
  TrayHandle* t = self(userdata);
  std::string value;
  if (std::strcmp(property, "Category") == 0) value = "ApplicationStatus";
  else if (std::strcmp(property, "Id") == 0) value = "vostel-kova";
  else if (std::strcmp(property, "Title") == 0) value = t->options.tooltip;
  else if (std::strcmp(property, "Status") == 0) value = "Active";
  return sd_bus_message_append(reply, "s", value.c_str());
}

// Writes an array holding one (width, height, bytes) entry. Containers close in reverse order, the
// entry before the array.
int append_pixmaps(sd_bus_message* reply, const TrayIcon& icon) {
  int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
  if (r < 0) return r;
  if (r = sd_bus_message_open_container(reply, 'r', "iiay"); r < 0) return r;
  if (r = sd_bus_message_append(reply, "ii", icon.width, icon.height); r < 0) return r;
  if (r = sd_bus_message_append_array(reply, 'y', icon.argb.data(), icon.argb.size()); r < 0) return r;
  if (r = sd_bus_message_close_container(reply); r < 0) return r;
  return sd_bus_message_close_container(reply);
}

int get_pixmap(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
  return append_pixmaps(reply, self(userdata)->options.icon);
}

int get_tooltip(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                sd_bus_error*) {
  TrayHandle* t = self(userdata);
  int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
  if (r < 0) return r;
  if (r = sd_bus_message_append(reply, "s", ""); r < 0) return r;
  if (r = append_pixmaps(reply, t->options.icon); r < 0) return r;
  if (r = sd_bus_message_append(reply, "ss", t->options.tooltip.c_str(), ""); r < 0) return r;
  return sd_bus_message_close_container(reply);
}

int get_empty_string(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "");
}
int get_window_id(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "i", 0);
}
int get_false(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "b", 0);
}
int get_menu_path(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "o", kMenuPath);
}

// The left button's release on the icon.
int on_activate(sd_bus_message* m, void* userdata, sd_bus_error*) {
  // The reply below is still queued when handle has set stop, and the destructor's flush sends it.
  self(userdata)->handle(kToggleItem);
  return sd_bus_reply_method_return(m, "");
}
// Other clicks and the wheel send nothing.
int on_ignored(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

// sd-bus keeps a pointer to this table, so it must outlive the slot. The CONST flags hold because
// the tooltip and the icon do not change after creation. Each signature must match what its
// callback appends, or the reply fails.
const sd_bus_vtable kItemVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", get_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", get_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", get_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", get_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("WindowId", "i", get_window_id, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", get_empty_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", get_pixmap, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "s", get_empty_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", get_tooltip, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ItemIsMenu", "b", get_false, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", get_menu_path, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", on_activate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", on_ignored, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ContextMenu", "ii", "", on_ignored, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", on_ignored, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END,
};

// ---- the menu ----

int append_item_properties(sd_bus_message* m, TrayHandle* t, int id) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (r < 0) return r;
  // The root carries no text of its own; "submenu" tells the panel that it has children.
  if (id == 0) {
    r = sd_bus_message_append(m, "{sv}", "children-display", "s", "submenu");
  } else {
    std::string label = t->label_of(id);
    r = sd_bus_message_append(m, "{sv}{sv}{sv}", "label", "s", label.c_str(), "enabled", "b", 1, "visible", "b", 1);
  }
  if (r < 0) return r;
  return sd_bus_message_close_container(m);
}

// Writes one (id, properties, children) node. The root calls this again for both items, each
// wrapped in a variant because the children array is "av". An item still opens and closes an empty
// array, since the signature requires one, and the recursion stops there because item ids are not
// 0.
int append_layout(sd_bus_message* m, TrayHandle* t, int id) {
  int r = sd_bus_message_open_container(m, 'r', "ia{sv}av");
  if (r < 0) return r;
  if (r = sd_bus_message_append(m, "i", id); r < 0) return r;
  if (r = append_item_properties(m, t, id); r < 0) return r;
  if (r = sd_bus_message_open_container(m, 'a', "v"); r < 0) return r;
  if (id == 0) {
    for (int child : {kToggleItem, kCloseItem}) {
      if (r = sd_bus_message_open_container(m, 'v', "(ia{sv}av)"); r < 0) return r;
      if (r = append_layout(m, t, child); r < 0) return r;
      if (r = sd_bus_message_close_container(m); r < 0) return r;
    }
  }
  if (r = sd_bus_message_close_container(m); r < 0) return r;
  return sd_bus_message_close_container(m);
}

bool known_item(int id) { return id == 0 || id == kToggleItem || id == kCloseItem; }

int on_get_layout(sd_bus_message* m, void* userdata, sd_bus_error* error) {
  TrayHandle* t = self(userdata);
  int parent = 0;
  int r = sd_bus_message_read(m, "i", &parent);
  if (r < 0) return r;
  if (!known_item(parent)) return sd_bus_error_set(error, "com.canonical.dbusmenu.UnknownId", "unknown menu item");
  sd_bus_message* reply = nullptr;
  if (r = sd_bus_message_new_method_return(m, &reply); r < 0) return r;
  std::uint32_t revision = 0;
  {
    std::lock_guard lock(t->mutex);
    // The labels are read later under their own lock. A relabel in between pairs the older number
    // with newer texts, and the LayoutUpdated it leaves pending makes the panel ask again.
    revision = t->revision;
  }
  r = sd_bus_message_append(reply, "u", revision);
  if (r >= 0) r = append_layout(reply, t, parent);
  // With a null bus the reply goes to the connection it was made for. The unref below is reached
  // on success and failure alike.
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

int on_get_group_properties(sd_bus_message* m, void* userdata, sd_bus_error*) {
  TrayHandle* t = self(userdata);
  const void* ids = nullptr;
  size_t size = 0;
  int r = sd_bus_message_read_array(m, 'i', &ids, &size);
  if (r < 0) return r;
  // size counts bytes, so 8 bytes make 2 ids.
  std::vector<std::int32_t> wanted(static_cast<const std::int32_t*>(ids),
                                   static_cast<const std::int32_t*>(ids) + size / sizeof(std::int32_t));
  sd_bus_message* reply = nullptr;
  if (r = sd_bus_message_new_method_return(m, &reply); r < 0) return r;
  r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
  for (std::int32_t id : wanted) {
    // After an error the remaining ids are passed over instead of returning, so that the reply is
    // still released below. Unknown ids are left out of the answer.
    if (r < 0 || !known_item(id)) continue;
    r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
    if (r >= 0) r = sd_bus_message_append(reply, "i", id);
    if (r >= 0) r = append_item_properties(reply, t, id);
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

int on_get_property(sd_bus_message* m, void* userdata, sd_bus_error* error) {
  TrayHandle* t = self(userdata);
  int id = 0;
  const char* name = nullptr;
  int r = sd_bus_message_read(m, "is", &id, &name);
  if (r < 0) return r;
  if ((id == kToggleItem || id == kCloseItem) && std::strcmp(name, "label") == 0) {
    return sd_bus_reply_method_return(m, "v", "s", t->label_of(id).c_str());
  }
  return sd_bus_error_set(error, "com.canonical.dbusmenu.UnknownProperty", "unknown menu property");
}

// One menu event: only a click on one of the two items asks for anything.
void menu_event(TrayHandle* t, int id, const char* kind) {
  if (std::strcmp(kind, "clicked") != 0) return;
  if (id == kToggleItem || id == kCloseItem) t->handle(id);
}

int on_event(sd_bus_message* m, void* userdata, sd_bus_error*) {
  int id = 0;
  const char* kind = nullptr;
  int r = sd_bus_message_read(m, "is", &id, &kind);
  if (r < 0) return r;
  std::string what = kind;
  if (r = sd_bus_message_skip(m, "vu"); r < 0) return r;
  menu_event(self(userdata), id, what.c_str());
  return sd_bus_reply_method_return(m, "");
}

int on_event_group(sd_bus_message* m, void* userdata, sd_bus_error*) {
  int r = sd_bus_message_enter_container(m, 'a', "(isvu)");
  if (r < 0) return r;
  // Gives a positive result for each event and 0 at the end. An event is read to its end before it
  // is acted on, so a malformed one asks for nothing, though events before it have already been
  // carried out.
  while ((r = sd_bus_message_enter_container(m, 'r', "isvu")) > 0) {
    int id = 0;
    const char* kind = nullptr;
    if (r = sd_bus_message_read(m, "is", &id, &kind); r < 0) return r;
    std::string what = kind;
    if (r = sd_bus_message_skip(m, "vu"); r < 0) return r;
    if (r = sd_bus_message_exit_container(m); r < 0) return r;
    menu_event(self(userdata), id, what.c_str());
  }
  if (r < 0) return r;
  sd_bus_message_exit_container(m);
  return sd_bus_reply_method_return(m, "ai", 0);
}

// False tells the panel that the menu needs no refresh before it opens; changes are announced by
// LayoutUpdated instead.
int on_about_to_show(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "b", 0); }
int on_about_to_show_group(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "aiai", 0, 0);
}

int get_version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "u", 3u);
}
int get_menu_string(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                    sd_bus_error*) {
  return sd_bus_message_append(reply, "s", std::strcmp(property, "TextDirection") == 0 ? "ltr" : "normal");
}
int get_theme_paths(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "as", 0);
}

const sd_bus_vtable kMenuVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", get_version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", get_menu_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", get_menu_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", get_theme_paths, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", on_get_layout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", on_get_group_properties, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetProperty", "is", "v", on_get_property, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", on_event, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", on_event_group, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", on_about_to_show, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", on_about_to_show_group, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END,
};

// A watcher that appears after us (a panel started later) gets the item then.
int on_watcher_owner(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
  // An empty new owner means the watcher has left, and there is nothing to register with.
  if (std::strcmp(name, kWatcherName) == 0 && new_owner != nullptr && *new_owner != '\0') {
    self(userdata)->register_with_watcher();
  }
  return 0;
}

}  // namespace

std::optional<TrayIcon> tray_icon_from_rgba(int width, int height, const std::vector<std::uint8_t>& rgba) {
  if (width <= 0 || height <= 0 || width > kMaxIconSide || height > kMaxIconSide) return std::nullopt;
  // Widened before multiplying; 16 x 16 needs exactly 1024 bytes. The exact match also keeps the
  // loop's four-byte steps inside the buffer.
  if (rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) return std::nullopt;
  TrayIcon icon{width, height, std::vector<std::uint8_t>(rgba.size())};
  for (size_t i = 0; i < rgba.size(); i += 4) {
    // Moves alpha to the front: (10, 20, 30, 255) becomes (255, 10, 20, 30).
    icon.argb[i] = rgba[i + 3];
    icon.argb[i + 1] = rgba[i];
    icon.argb[i + 2] = rgba[i + 1];
    icon.argb[i + 3] = rgba[i + 2];
  }
  return icon;
}

TrayIcon fallback_tray_icon() {
  TrayIcon icon{32, 32, {}};
  for (int i = 0; i < 32 * 32; ++i) icon.argb.insert(icon.argb.end(), {255, 30, 30, 30});
  return icon;
}

TrayPtr create_tray_icon(TrayOptions options) {
  std::string address;
  if (options.bus_address) {
    address = *options.bus_address;
  } else if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env != nullptr) {
    address = env;
  }
  // No session bus: no tray. The user bus in the runtime folder is not
  // guessed, so a program without an address never reaches one.
  if (address.empty()) return nullptr;

  TrayPtr tray(new TrayHandle());
  // Copied before options is moved from; later relabels change this copy and not options.labels.
  tray->labels = options.labels;
  tray->options = std::move(options);
  if (sd_bus_new(&tray->bus) < 0) return nullptr;
  if (sd_bus_set_address(tray->bus, address.c_str()) < 0 || sd_bus_set_bus_client(tray->bus, 1) < 0 ||
      sd_bus_start(tray->bus) < 0) {
    return nullptr;
  }
  // The pid keeps the names of separate processes apart. The fixed 1 means that a second live tray
  // in one process would ask for a name already taken and get null.
  tray->name = fmt::format("org.kde.StatusNotifierItem-{}-1", ::getpid());
  if (sd_bus_request_name(tray->bus, tray->name.c_str(), 0) < 0) return nullptr;
  // Both objects and the watch are in place before registering, so a panel that answers at once
  // finds the item, and a watcher that starts meanwhile is noticed. Calls that arrive before the
  // thread runs wait in the connection's queue.
  if (sd_bus_add_object_vtable(tray->bus, &tray->item_slot, kItemPath, kItemInterface, kItemVtable, tray.get()) < 0 ||
      sd_bus_add_object_vtable(tray->bus, &tray->menu_slot, kMenuPath, kMenuInterface, kMenuVtable, tray.get()) < 0) {
    return nullptr;
  }
  if (sd_bus_match_signal(tray->bus, &tray->watch_slot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", "NameOwnerChanged", on_watcher_owner, tray.get()) < 0) {
    return nullptr;
  }
  tray->register_with_watcher();
  // Must exist before the thread starts, as run polls it. EFD_NONBLOCK keeps poke from ever
  // blocking the UI thread.
  tray->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (tray->wake_fd < 0) return nullptr;
  TrayHandle* raw = tray.get();
  auto thread = threads::spawn("tray-forwarder", [raw] { raw->run(); });
  // Without its thread the tray could not answer: no tray at all.
  if (!thread) return nullptr;
  tray->thread = std::move(*thread);
  return tray;
}

// Touches only the guarded fields and the eventfd, not the bus, so it may run beside the tray
// thread. The poke follows the unlock, so the woken thread need not wait for this lock.
void relabel_tray(TrayHandle& tray, TrayLabels labels) {
  {
    std::lock_guard lock(tray.mutex);
    tray.labels = std::move(labels);
    ++tray.revision;
    tray.relabel_pending = true;
  }
  tray.poke();
}

std::string tray_bus_name(const TrayHandle& tray) { return tray.name; }

}  // namespace vk::desktop
