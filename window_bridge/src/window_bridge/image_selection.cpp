// The clipboard's image owner: one thread with its own connection to the
// display owns the CLIPBOARD selection while it holds an image, and answers
// other programs' requests for it at once, whether or not the UI is running
// a frame. Images larger than one request can carry go in pieces (INCR).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>

#include "utils/threads.h"
#include "vk/platform/x_error_trap.h"
#include "window_bridge/clipboard.h"

namespace vk::bridge {
namespace {

// Transfers in pieces still waiting for their requestors; more are refused
// room by dropping the oldest, so a requestor that never reads cannot pile
// them up.
constexpr size_t kMaxTransfers = 8;
constexpr size_t kMaxPiece = 256 * 1024;

struct Offer {
  std::string png;
  bool answered = false;
  std::expected<void, std::string> result;
};

// What the UI thread and the owner's thread share.
struct Shared {
  std::mutex mutex;
  std::condition_variable answered;
  std::deque<std::shared_ptr<Offer>> offers;
  int wake_write = -1;
  bool ended = false;  // the thread has left its loop
};

// An image going out in pieces: the requestor deletes each piece to ask for the next.
struct Transfer {
  Window requestor;
  Atom property;
  std::shared_ptr<const std::string> data;
  size_t offset = 0;
};

class Owner {
 public:
  Owner(Display* d, std::shared_ptr<Shared> shared, int wake_read)
      : d_(d), shared_(std::move(shared)), wake_read_(wake_read) {
    platform::XErrorTrap trap(d_);
    window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(d_, window_, PropertyChangeMask);
    clipboard_ = atom("CLIPBOARD");
    targets_ = atom("TARGETS");
    timestamp_ = atom("TIMESTAMP");
    png_ = atom("image/png");
    incr_ = atom("INCR");
    stamp_property_ = atom("VK_CLIPBOARD_STAMP");
    long max_request = XExtendedMaxRequestSize(d_);
    if (max_request == 0) max_request = XMaxRequestSize(d_);
    // A request's length counts 4-byte units; room is left for its header.
    piece_ = std::min(kMaxPiece, static_cast<size_t>(max_request) * 4 - 1024);
  }

  void run(std::stop_token stop) {
    while (!stop.stop_requested()) {
      // Events Xlib has already read are handled before waiting for more.
      int wait_ms = XEventsQueued(d_, QueuedAlready) > 0 ? 0 : -1;
      pollfd fds[2] = {{ConnectionNumber(d_), POLLIN, 0}, {wake_read_, POLLIN, 0}};
      if (::poll(fds, 2, wait_ms) < 0 && errno != EINTR) break;
      if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) || ((fds[0].revents & POLLIN) && !server_alive())) {
        // Xlib ends the program when it finds its server gone: the
        // connection is left alone from here on.
        lost_ = true;
        break;
      }
      if (fds[1].revents & POLLIN) {
        char buf[64];
        while (::read(wake_read_, buf, sizeof buf) > 0) {
        }
        take_offers();
      }
      platform::XErrorTrap trap(d_);
      while (XPending(d_) > 0) {
        XEvent e;
        XNextEvent(d_, &e);
        handle(e);
      }
      trap.finish();
    }
  }

  bool lost() const { return lost_; }
  ~Owner() {
    if (!lost_) XDestroyWindow(d_, window_);
  }

 private:
  Atom atom(const char* name) { return XInternAtom(d_, name, False); }

  bool server_alive() {
    char byte;
    return ::recv(ConnectionNumber(d_), &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
  }

  void take_offers() {
    std::unique_lock lock(shared_->mutex);
    while (!shared_->offers.empty()) {
      auto offer = shared_->offers.front();
      shared_->offers.pop_front();
      lock.unlock();
      auto result = own(std::move(offer->png));
      lock.lock();
      offer->result = std::move(result);
      offer->answered = true;
    }
    shared_->answered.notify_all();
  }

  // A server time for the selection: the stamp of a change to our own window.
  Time server_time() {
    XChangeProperty(d_, window_, stamp_property_, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent e;
    while (true) {
      XWindowEvent(d_, window_, PropertyChangeMask, &e);
      if (e.xproperty.atom == stamp_property_) return e.xproperty.time;
      handle(e);
    }
  }

  std::expected<void, std::string> own(std::string png) {
    platform::XErrorTrap trap(d_);
    Time time = server_time();
    XSetSelectionOwner(d_, clipboard_, window_, time);
    if (XGetSelectionOwner(d_, clipboard_) != window_) {
      return std::unexpected(std::string("another program holds the clipboard"));
    }
    data_ = std::make_shared<const std::string>(std::move(png));
    owned_since_ = time;
    return {};
  }

  void handle(const XEvent& e) {
    switch (e.type) {
      case SelectionRequest:
        answer(e.xselectionrequest);
        break;
      case SelectionClear:
        if (e.xselectionclear.selection == clipboard_) data_.reset();
        break;
      case PropertyNotify:
        if (e.xproperty.state == PropertyDelete) next_piece(e.xproperty.window, e.xproperty.atom);
        break;
      case DestroyNotify:
        std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == e.xdestroywindow.window; });
        break;
      default:
        break;
    }
  }

  void answer(const XSelectionRequestEvent& r) {
    // Old clients name no property: the target is used.
    Atom property = r.property == None ? r.target : r.property;
    bool ok = data_ && r.selection == clipboard_;
    if (ok && r.target == targets_) {
      const long list[] = {static_cast<long>(targets_), static_cast<long>(timestamp_), static_cast<long>(png_)};
      XChangeProperty(d_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list), 3);
    } else if (ok && r.target == timestamp_) {
      long time = static_cast<long>(owned_since_);
      XChangeProperty(d_, r.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&time), 1);
    } else if (ok && r.target == png_ && data_->size() <= piece_) {
      XChangeProperty(d_, r.requestor, property, png_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data_->data()), static_cast<int>(data_->size()));
    } else if (ok && r.target == png_) {
      // Too large for one request: the size first, then a piece each time
      // the requestor has taken the last one.
      std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == r.requestor && t.property == property; });
      if (transfers_.size() >= kMaxTransfers) transfers_.pop_front();
      transfers_.push_back(Transfer{r.requestor, property, data_, 0});
      XSelectInput(d_, r.requestor, PropertyChangeMask | StructureNotifyMask);
      long size = static_cast<long>(data_->size());
      XChangeProperty(d_, r.requestor, property, incr_, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&size), 1);
    } else {
      property = None;  // refused
    }
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.property = property;
    reply.xselection.time = r.time;
    XSendEvent(d_, r.requestor, False, NoEventMask, &reply);
    XFlush(d_);
  }

  void next_piece(Window requestor, Atom property) {
    auto it = std::find_if(transfers_.begin(), transfers_.end(),
                           [&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
    if (it == transfers_.end()) return;
    size_t left = it->data->size() - it->offset;
    size_t n = std::min(left, piece_);
    // The last piece is empty: it tells the requestor the image is whole.
    XChangeProperty(d_, requestor, property, png_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(it->data->data() + it->offset), static_cast<int>(n));
    it->offset += n;
    if (n == 0) transfers_.erase(it);
    XFlush(d_);
  }

  Display* d_;
  std::shared_ptr<Shared> shared_;
  int wake_read_;
  Window window_ = None;
  Atom clipboard_, targets_, timestamp_, png_, incr_, stamp_property_;
  size_t piece_ = kMaxPiece;
  std::shared_ptr<const std::string> data_;
  Time owned_since_ = CurrentTime;
  std::deque<Transfer> transfers_;
  bool lost_ = false;
};

// The running owner, for the display it was started on.
struct Running {
  std::string display;
  std::shared_ptr<Shared> shared;
  std::jthread thread;
};

std::mutex g_start_mutex;
Running* g_running = nullptr;  // never torn down: the thread may outlive everything else

std::expected<std::shared_ptr<Shared>, std::string> start(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return std::unexpected("cannot open display " + display);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    XCloseDisplay(d);
    return std::unexpected(std::string("no pipe for the clipboard's owner"));
  }
  auto shared = std::make_shared<Shared>();
  shared->wake_write = pipe_fds[1];
  int wake_read = pipe_fds[0];
  auto thread = threads::spawn("clipboard-image", [d, shared, wake_read](std::stop_token stop) {
    bool lost = false;
    {
      Owner owner(d, shared, wake_read);
      owner.run(stop);
      lost = owner.lost();
    }
    if (lost) {
      ::close(ConnectionNumber(d));  // the rest of the dead connection is left as it is
    } else {
      XCloseDisplay(d);
    }
    ::close(wake_read);
    std::lock_guard lock(shared->mutex);
    shared->ended = true;
    for (auto& offer : shared->offers) {
      offer->result = std::unexpected(std::string("the display went away"));
      offer->answered = true;
    }
    shared->offers.clear();
    shared->answered.notify_all();
  });
  if (!thread) {
    XCloseDisplay(d);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return std::unexpected(thread.error().message);
  }
  if (g_running) {
    // The owner of an earlier display (another X server) stops.
    g_running->thread.request_stop();
    if (::write(g_running->shared->wake_write, "x", 1) < 0) {
      // A full pipe wakes the thread as well.
    }
    ::close(g_running->shared->wake_write);
    g_running->thread.detach();
    delete g_running;
  }
  g_running = new Running{display, shared, std::move(*thread)};
  return shared;
}

}  // namespace

std::expected<void, std::string> offer_clipboard_png(const std::string& display, std::string png) {
  std::shared_ptr<Shared> shared;
  {
    std::lock_guard lock(g_start_mutex);
    bool usable = g_running && g_running->display == display;
    if (usable) {
      std::lock_guard shared_lock(g_running->shared->mutex);
      usable = !g_running->shared->ended;
    }
    if (usable) {
      shared = g_running->shared;
    } else {
      auto started = start(display);
      if (!started) return std::unexpected(started.error());
      shared = *started;
    }
  }
  auto offer = std::make_shared<Offer>();
  offer->png = std::move(png);
  std::unique_lock lock(shared->mutex);
  if (shared->ended) return std::unexpected(std::string("the display went away"));
  shared->offers.push_back(offer);
  if (::write(shared->wake_write, "x", 1) < 0 && errno != EAGAIN) {
    return std::unexpected(std::string("the clipboard's owner cannot be reached"));
  }
  // The owner answers once it holds the selection, a matter of one round trip.
  if (!shared->answered.wait_for(lock, std::chrono::seconds(5), [&] { return offer->answered; })) {
    std::erase(shared->offers, offer);
    return std::unexpected(std::string("the display did not answer"));
  }
  return offer->result;
}

}  // namespace vk::bridge
