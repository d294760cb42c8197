// The page host: one click-through, see-through popup window over the game
// with one web view, driven by JSON lines on a socket from the program.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "webview/pointer_input.h"

namespace vk::webview_host {

class PageHost {
 public:
  PageHost(int fd, std::filesystem::path data_dir);
  ~PageHost();

  // Sets up the web context and says "env"; false when it could not.
  bool start();

 private:
  static gboolean on_socket(GIOChannel* channel, GIOCondition condition, gpointer self);
  static void on_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_filter_saved(GObject* store, GAsyncResult* result, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error, gpointer self);
  static void on_composited_changed(GdkScreen* screen, gpointer self);
  static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  static void on_script_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer self);
  static gboolean on_view_event(GtkWidget* view, GdkEvent* event, gpointer self);

  void handle_line(const std::string& line);
  void create(const std::string& media_rules);
  void make_window();
  void run_script(const std::string& script);
  void say(const std::string& line);
  void fail(const std::string& message);
  void log(const char* level, const std::string& message);
  // Sets the window's input area from the pages' reports when it changed
  // (always when forced): the mouse goes to the game everywhere else.
  void apply_shape(bool force = false);
  // Shown while the program wants it and a compositing manager runs: without
  // one its clear parts would cover the game in black.
  void apply_visibility();

  int fd_;
  std::filesystem::path data_dir_;
  std::string pending_;
  bool skipping_ = false;
  bool created_ = false;
  bool ready_ = false;
  bool failed_ = false;
  bool wanted_visible_ = false;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitUserContentFilterStore* filter_store_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::map<std::string, std::filesystem::path> folders_;  // host -> assets folder
  // Where the pages take the mouse, and the window's size it is cut to.
  vk::webview::OverlayInput input_;
  std::vector<vk::webview::ShapeRect> shape_;
  int width_ = 1;
  int height_ = 1;
  std::string token_;
};

}  // namespace vk::webview_host
