/*
 * Runs one transparent web view in a popup window and lets a program drive it with JSON lines over
 * a socket. Setup goes in stages: start prepares the web context and the socket watch, a create
 * line saves the media filter, its callback builds the window, and the finished load of the host
 * page sets ready_, after which the other kinds of line are obeyed. Page reports and mouse events
 * both update input_, and apply_shape then recuts the window's input area from it. Everything runs
 * from callbacks of the GTK main loop, which ends when the socket closes.
 */
#include "page_host.h"

#include <sys/socket.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "host_page.h"
#include "plugin_scheme.h"

namespace vk::webview_host {
namespace {

using Json = nlohmann::json;

// The host page's base address uses this scheme too, so the two must change together.
constexpr const char* kScheme = "vostel-plugin";
// Plugin data travels in these lines; past this a line is dropped.
constexpr size_t kMaxLine = 32u << 20;

// A missing key and a value of another type both give an empty string, so callers need no checks
// and a malformed message does not throw.
std::string text_of(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Missing or non-integer values, such as 12.5, give 0. Others are clamped before the narrowing
// cast, so 5000000 becomes 1000000.
int int_of(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return 0;
  return static_cast<int>(std::clamp<long long>(it->get<long long>(), -1000000, 1000000));
}

// The output has no raw line breaks, which the one-message-per-line protocol depends on. Invalid
// UTF-8 is replaced instead of throwing. The same text serves as a JavaScript literal in
// run_script calls.
std::string dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

PageHost::PageHost(int fd, std::filesystem::path data_dir) : fd_(fd), data_dir_(std::move(data_dir)) {}

// The window goes first because its web view still uses the content manager and the context. view_
// is not released here: the window holds it as its child.
PageHost::~PageHost() {
  if (window_) gtk_widget_destroy(window_);
  if (filter_store_) g_object_unref(filter_store_);
  if (content_) g_object_unref(content_);
  if (context_) g_object_unref(context_);
}

// Everything the view needs at creation is set up here, but no window is made until a create line
// has arrived and its filter is saved.
bool PageHost::start() {
  WebKitWebsiteDataManager* data = nullptr;
  if (!data_dir_.empty()) {
    std::string base = data_dir_.string();
    std::string cache = (data_dir_ / "cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(),
                                           nullptr);
  } else {
    // With no data folder, cookies, storage and cache live in memory and end with the process.
    data = webkit_website_data_manager_new_ephemeral();
  }
  context_ = webkit_web_context_new_with_website_data_manager(data);
  // The context keeps its own reference to the data manager.
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context_, kScheme, &PageHost::on_scheme, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  content_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content_, "vostel");
  g_signal_connect(content_, "script-message-received::vostel", G_CALLBACK(&PageHost::on_script_message), this);
  // Injected in all frames because the plugin pages are iframes; in the top frame the script
  // returns at once. It runs at document start, so its listeners exist before the page's own
  // scripts run.
  WebKitUserScript* script = webkit_user_script_new(kPageScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);

  GIOChannel* channel = g_io_channel_unix_new(fd_);
  g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &PageHost::on_socket, this);
  // The watch holds its own reference, so the channel outlives this call.
  g_io_channel_unref(channel);

  say(dump(
      Json{{"kind", "env"},
           {"version", std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
                           "." + std::to_string(webkit_get_micro_version())}}));
  return true;
}

// Cuts the byte stream into lines. One call reads at most 65536 bytes, so a line of 150000 bytes
// needs at least three calls, and pending_ carries the unfinished part between them. The end of
// the connection is judged by what recv returns, not by the condition, so data still queued at a
// hang-up is read first.
gboolean PageHost::on_socket(GIOChannel*, GIOCondition, gpointer self) {
  auto* host = static_cast<PageHost*>(self);
  char buffer[65536];
  ssize_t n = ::recv(host->fd_, buffer, sizeof buffer, 0);
  if (n < 0 && errno == EINTR) return TRUE;
  if (n <= 0) {
    // The program is gone or let go of us: so do we.
    gtk_main_quit();
    return FALSE;
  }
  std::string_view bytes(buffer, static_cast<size_t>(n));
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    std::string_view piece = bytes.substr(0, end);
    if (!host->skipping_) {
      // The newline is not counted, and a line of exactly 33554432 bytes still passes. Once over,
      // skipping_ stays set across reads until the newline, so the tail is not taken for a new
      // line and the warning is sent once.
      if (host->pending_.size() + piece.size() > kMaxLine) {
        host->skipping_ = true;
        host->pending_.clear();
        host->log("warn", "a line past the limit was dropped");
      } else {
        host->pending_.append(piece);
      }
    }
    // No newline in the rest: what was gathered stays in pending_ for the next read.
    if (end == std::string_view::npos) break;
    if (!host->skipping_) {
      std::string line = std::move(host->pending_);
      host->handle_line(line);
    }
    host->pending_.clear();
    host->skipping_ = false;
    bytes.remove_prefix(end + 1);
  }
  return TRUE;
}

// Carries out one message. Text that is not a JSON object is ignored, as is an unknown kind. Until
// ready_ is set, anything but create is dropped and not queued, so the program has to wait for the
// "ready" line before it sends layers, bounds or visibility.
void PageHost::handle_line(const std::string& line) {
  Json message = Json::parse(line, nullptr, false);
  if (!message.is_object()) return;
  std::string kind = text_of(message, "kind");
  if (kind == "create") return create(text_of(message, "media_rules"));
  if (!ready_) return;
  if (kind == "layers") {
    std::map<std::string, std::filesystem::path> folders;
    Json pages = Json::array();
    auto layers = message.find("layers");
    if (layers != message.end() && layers->is_array()) {
      for (const Json& layer : *layers) {
        if (!layer.is_object()) continue;
        folders[text_of(layer, "host")] = text_of(layer, "dir");
        auto clickable = layer.find("clickable");
        pages.push_back({{"slug", text_of(layer, "slug")},
                         {"url", text_of(layer, "url")},
                         {"clickable", clickable != layer.end() && clickable->is_boolean() && clickable->get<bool>()}});
      }
    }
    // The map is replaced before the script runs, because the new iframes ask on_scheme for their
    // files and are looked up in it. Hosts absent from the new list stop being served.
    folders_ = std::move(folders);
    run_script("window.__vostel.setLayers(" + dump(pages) + ");");
  } else if (kind == "deliver") {
    auto data = message.find("data");
    // Each argument is written as JSON, so quotes and backslashes in the text cannot end the
    // literal early. Missing data is delivered as null.
    run_script("window.__vostel.deliver(" + dump(Json(text_of(message, "slug"))) + "," +
               dump(Json(text_of(message, "origin"))) + "," + (data == message.end() ? "null" : dump(*data)) + ");");
  } else if (kind == "bounds") {
    // A missing or negative size becomes 1, as a GTK window cannot be resized to zero.
    width_ = std::max(int_of(message, "width"), 1);
    height_ = std::max(int_of(message, "height"), 1);
    gtk_window_move(GTK_WINDOW(window_), int_of(message, "x"), int_of(message, "y"));
    gtk_window_resize(GTK_WINDOW(window_), width_, height_);
    // The input area is cut to the window's size, so a new size can change it even without a new
    // report.
    apply_shape();
  } else if (kind == "visible") {
    auto visible = message.find("visible");
    wanted_visible_ = visible != message.end() && visible->is_boolean() && visible->get<bool>();
    apply_visibility();
  } else if (kind == "interactive") {
    auto interactive = message.find("interactive");
    vk::webview::set_interactive(input_, interactive != message.end() && interactive->is_boolean() &&
                                             interactive->get<bool>());
    apply_shape();
  }
}

// Only the first create counts. Saving the filter is asynchronous: this returns with no window
// yet, and on_filter_saved continues the setup.
void PageHost::create(const std::string& media_rules) {
  if (created_) return;
  created_ = true;
  // Images and media from elsewhere are blocked before any page loads.
  std::string store = (data_dir_.empty() ? std::filesystem::path(g_get_tmp_dir()) / "vostel-webview-filters"
                                         : data_dir_ / "content-filters")
                          .string();
  filter_store_ = webkit_user_content_filter_store_new(store.c_str());
  // g_bytes_new copies the rules, so the caller's string may go away while the save is still
  // running.
  GBytes* rules = g_bytes_new(media_rules.data(), media_rules.size());
  webkit_user_content_filter_store_save(filter_store_, "media", rules, nullptr, &PageHost::on_filter_saved, this);
  g_bytes_unref(rules);
}

void PageHost::on_filter_saved(GObject* store, GAsyncResult* result, gpointer self) {
  auto* host = static_cast<PageHost*>(self);
  GError* error = nullptr;
  WebKitUserContentFilter* filter =
      webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  // No window is made on this path, so ready_ stays false and later messages are ignored.
  if (!filter) {
    // Without the filter pages could pull anything over the game: no pages.
    host->fail(std::string("the media filter was refused: ") + (error ? error->message : "unknown error"));
    if (error) g_error_free(error);
    return;
  }
  webkit_user_content_manager_add_filter(host->content_, filter);
  webkit_user_content_filter_unref(filter);
  host->make_window();
}

// Builds the window and loads the host page. The order matters: the RGBA visual must be set before
// the window is realized, and the filter must already be in content_ when the view is created with
// it.
void PageHost::make_window() {
  window_ = gtk_window_new(GTK_WINDOW_POPUP);
  GdkScreen* screen = gtk_widget_get_screen(window_);
  GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
  if (!visual || !gdk_screen_is_composited(screen)) return fail("no compositing manager runs");
  gtk_widget_set_visual(window_, visual);
  gtk_widget_set_app_paintable(window_, TRUE);
  gtk_window_set_accept_focus(GTK_WINDOW(window_), FALSE);
  gtk_window_set_focus_on_map(GTK_WINDOW(window_), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window_), 1, 1);

  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_, nullptr));
  GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_realize(window_);
  // Needs the realized window. It is forced because shape_ starts empty: an empty first shape
  // would compare as unchanged and be skipped, leaving the whole window taking the mouse.
  apply_shape(true);
  // Seen before the web view acts on them: presses and releases decide
  // whether the page keeps the mouse.
  gtk_widget_add_events(GTK_WIDGET(view_), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK);
  g_signal_connect(view_, "event", G_CALLBACK(&PageHost::on_view_event), this);
  g_signal_connect(screen, "composited-changed", G_CALLBACK(&PageHost::on_composited_changed), this);
  // Another program's window raised over the game would cover the pages.
  GdkWindow* root = gdk_screen_get_root_window(screen);
  // The new mask is added to the existing one, since setting it alone would stop the root events
  // GDK already asked for. It brings in the map and configure events that on_root_event looks at.
  gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_SUBSTRUCTURE_MASK));
  gdk_window_add_filter(root, &PageHost::on_root_event, this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&PageHost::on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&PageHost::on_load_failed), this);
  gchar* token = g_uuid_string_random();
  token_ = token;
  g_free(token);
  std::string page = kHostPageHtml;
  // The 7 is the length of "@TOKEN@". token_ is set before the load starts, so the first report of
  // the page can already be checked against it.
  if (size_t at = page.find("@TOKEN@"); at != std::string::npos) page.replace(at, 7, token_);
  webkit_web_view_load_html(view_, page.c_str(), kHostPageBase);
}

// Called when the program changes its wish and when compositing starts or stops. The wish is kept
// in wanted_visible_, so a window hidden for lack of a compositor comes back without a new
// message.
void PageHost::apply_visibility() {
  if (!window_) return;
  bool show = wanted_visible_ && gdk_screen_is_composited(gtk_widget_get_screen(window_));
  if (show == static_cast<bool>(gtk_widget_get_visible(window_))) return;
  if (show) {
    gtk_widget_show_all(window_);
    apply_shape(true);
  } else {
    // input_ is told first, so that the shape worked out below reflects the hidden window.
    vk::webview::window_hidden(input_);
    gtk_widget_hide(window_);
    apply_shape();
  }
}

void PageHost::on_composited_changed(GdkScreen*, gpointer self) { static_cast<PageHost*>(self)->apply_visibility(); }

GdkFilterReturn PageHost::on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* host = static_cast<PageHost*>(self);
  const XEvent* e = static_cast<const XEvent*>(xevent);
  // Windows the window manager handles; override-redirect ones (this window,
  // the program's draw window, menus) lift themselves, so the two never
  // raise each other in turn.
  bool managed_restack = (e->type == ConfigureNotify && !e->xconfigure.override_redirect) ||
                         (e->type == MapNotify && !e->xmap.override_redirect);
  // Our own raise reports an override-redirect window, so it does not lead back here.
  if (managed_restack && host->window_ && gtk_widget_get_visible(host->window_)) {
    if (GdkWindow* window = gtk_widget_get_window(host->window_)) gdk_window_raise(window);
  }
  return GDK_FILTER_CONTINUE;
}

// Does nothing before the window is realized. An unchanged shape is skipped, which matters because
// page reports can come with every mouse move.
void PageHost::apply_shape(bool force) {
  GdkWindow* window = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (!window) return;
  std::vector<vk::webview::ShapeRect> shape = vk::webview::input_shape(input_, width_, height_);
  if (!force && shape == shape_) return;
  cairo_region_t* region = cairo_region_create();
  for (const vk::webview::ShapeRect& r : shape) {
    // GDK wants a corner and a size, not two corners: left 10, top 20, right 110, bottom 70
    // becomes x 10, y 20, width 100, height 50.
    cairo_rectangle_int_t rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
    cairo_region_union_rectangle(region, &rect);
  }
  gdk_window_input_shape_combine_region(window, region, 0, 0);
  cairo_region_destroy(region);
  shape_ = std::move(shape);
}

void PageHost::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* host = static_cast<PageHost*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // An empty token would be a prefix of every string, so nothing is accepted until one has been
  // set.
  if (host->token_.empty() || !value || !jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  std::string_view message(text ? text : "");
  if (message.starts_with(host->token_) &&
      vk::webview::parse_pointer_hit(message.substr(host->token_.size()), host->input_.hits)) {
    host->apply_shape();
  }
  g_free(text);
}

// Feeds buttons and leaving to input_ and recuts the shape. It returns FALSE throughout, so the
// web view still handles the event itself.
gboolean PageHost::on_view_event(GtkWidget*, GdkEvent* event, gpointer self) {
  auto* host = static_cast<PageHost*>(self);
  GdkWindow* window = host->window_ ? gtk_widget_get_window(host->window_) : nullptr;
  if (!window) return FALSE;
  int left = 0, top = 0;
  gdk_window_get_origin(window, &left, &top);
  auto at = [&](double x_root, double y_root) {
    // Root coordinates less the window's origin give the window coordinates: x 500 with the window
    // at 420 gives 80.
    return std::pair(static_cast<int32_t>(x_root) - left, static_cast<int32_t>(y_root) - top);
  };
  if (event->type == GDK_BUTTON_PRESS) {
    auto [x, y] = at(event->button.x_root, event->button.y_root);
    vk::webview::press(host->input_, x, y);
  } else if (event->type == GDK_BUTTON_RELEASE) {
    // The page has the pointer until every button is up, wherever it is then.
    auto [x, y] = at(event->button.x_root, event->button.y_root);
    // The position goes along because the release may fall outside any painted box.
    vk::webview::release(host->input_, x, y);
  } else if (event->type == GDK_LEAVE_NOTIFY && event->crossing.detail != GDK_NOTIFY_INFERIOR) {
    // An inferior crossing means the pointer went into a child window and is still over the view.
    vk::webview::pointer_left(host->input_);
  } else {
    return FALSE;
  }
  host->apply_shape();
  return FALSE;
}

void PageHost::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* host = static_cast<PageHost*>(self);
  // WebKit also reports a finished load after a failed one, so failed_ keeps "ready" from
  // following "failed". ready_ keeps it from being sent twice.
  if (event != WEBKIT_LOAD_FINISHED || host->ready_ || host->failed_) return;
  host->ready_ = true;
  host->say(R"({"kind":"ready"})");
}

gboolean PageHost::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
  auto* host = static_cast<PageHost*>(self);
  if (!host->ready_) {
    host->fail(std::string("the host page did not load: ") + (error ? error->message : uri ? uri : ""));
  }
  return FALSE;
}

void PageHost::on_scheme(WebKitURISchemeRequest* request, gpointer self) {
  serve_plugin_request(request, static_cast<PageHost*>(self)->folders_);
}

// Fire and forget: without a callback, neither a result nor a script error comes back.
void PageHost::run_script(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Sends the whole line, looping because one send may take only part of it. MSG_NOSIGNAL turns a
// closed peer into an error instead of a fatal signal, and that error ends the main loop.
void PageHost::say(const std::string& line) {
  std::string out = line + "\n";
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::send(fd_, out.data() + done, out.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      gtk_main_quit();
      return;
    }
    done += static_cast<size_t>(n);
  }
}

// Only the first failure is reported, so later ones caused by it do not hide the reason.
void PageHost::fail(const std::string& message) {
  if (failed_) return;
  failed_ = true;
  say(dump(Json{{"kind", "failed"}, {"message", message}}));
}

void PageHost::log(const char* level, const std::string& message) {
  say(dump(Json{{"kind", "log"}, {"level", level}, {"message", message}}));
}

}  // namespace vk::webview_host
