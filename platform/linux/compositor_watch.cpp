/*
 * Tells whether a compositing manager runs on the default screen by following the owner of its
 * _NET_WM_CM_S selection. open() subscribes to ownership changes and reads the owner once;
 * running() drains the queued events and asks the server again only if one reported a change, else
 * answers from the kept value.
 */
#include "vk/platform/compositor_watch.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <string>

#include "x11_common.h"

namespace vk::platform {

struct CompositorWatch::Impl {
  x11::DisplayPtr display;
  Atom selection = 0;
  int event_base = 0;
  bool owned = false;

  bool read_owner() {
    XErrorTrap trap(display.get());
    owned = XGetSelectionOwner(display.get(), selection) != 0;
    trap.finish();
    return owned;
  }
};

std::unique_ptr<CompositorWatch> CompositorWatch::open() {
  x11::DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return nullptr;
  int event_base = 0, error_base = 0;
  if (!XFixesQueryExtension(display.get(), &event_base, &error_base)) return nullptr;
  auto impl = std::make_unique<Impl>();
  // Screen 0 gives "_NET_WM_CM_S0".
  std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display.get()));
  impl->selection = XInternAtom(display.get(), name.c_str(), False);
  impl->event_base = event_base;
  XErrorTrap trap(display.get());
  // A manager that dies sets no new owner: its window is destroyed or its connection closes, so
  // all three masks are needed.
  XFixesSelectSelectionInput(display.get(), DefaultRootWindow(display.get()), impl->selection,
                             XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  // Xlib reports a refused request late; finish() waits for the server's answer.
  if (trap.finish()) return nullptr;
  impl->display = std::move(display);
  // Asked after the events were chosen, so no change can fall between the two.
  impl->read_owner();
  return std::unique_ptr<CompositorWatch>(new CompositorWatch(std::move(impl)));
}

CompositorWatch::CompositorWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

CompositorWatch::~CompositorWatch() = default;

bool CompositorWatch::running() {
  Display* d = impl_->display.get();
  bool changed = false;
  // XNextEvent blocks on an empty queue, so XPending is checked before each read.
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    // The server assigns extension event numbers at run time, hence the base.
    if (event.type == impl_->event_base + XFixesSelectionNotify) changed = true;
  }
  // The owner is read again rather than taken from the events, which may be
  // older than what the first read saw.
  return changed ? impl_->read_owner() : impl_->owned;
}

}  // namespace vk::platform
