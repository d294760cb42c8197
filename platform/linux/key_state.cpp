#include "vk/platform/key_state.h"

#include "virtual_keys.h"
#include "x11_common.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/record.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace vk::platform {
namespace {

constexpr std::chrono::milliseconds kPollPeriod{10};

// Key presses and releases of every client, reported by the display's RECORD
// extension on a connection of their own: the reader sleeps until one comes.
class KeyChangeRecorder {
 public:
  static std::unique_ptr<KeyChangeRecorder> start(Display* control) {
    int major = 0, minor = 0;
    if (!XRecordQueryVersion(control, &major, &minor)) return nullptr;
    Display* data = XOpenDisplay(DisplayString(control));
    if (!data) return nullptr;
    std::unique_ptr<KeyChangeRecorder> recorder(new KeyChangeRecorder(control, data));
    XRecordRange* range = XRecordAllocRange();
    if (!range) return nullptr;
    range->device_events.first = KeyPress;
    range->device_events.last = KeyRelease;
    XRecordClientSpec clients = XRecordAllClients;
    recorder->context_ = XRecordCreateContext(control, 0, &clients, 1, &range, 1);
    XFree(range);
    if (!recorder->context_) return nullptr;
    XSync(control, False);
    if (!XRecordEnableContextAsync(data, recorder->context_, &KeyChangeRecorder::on_data,
                                   reinterpret_cast<XPointer>(recorder.get()))) {
      return nullptr;
    }
    return recorder;
  }

  ~KeyChangeRecorder() {
    if (context_) {
      XRecordDisableContext(control_, context_);
      XRecordFreeContext(control_, context_);
      XSync(control_, False);
    }
    XCloseDisplay(data_);
  }

  // True when a key changed or `wake` became readable.
  bool wait(std::chrono::milliseconds at_most, int wake) {
    changed_ = false;
    // Replies Xlib has read already do not wake the poll.
    XRecordProcessReplies(data_);
    if (changed_) return true;
    pollfd p[2] = {{ConnectionNumber(data_), POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(p, 2, static_cast<int>(at_most.count())) > 0) {
      if (p[0].revents) XRecordProcessReplies(data_);
      if (p[1].revents) return true;
    }
    return changed_;
  }

 private:
  KeyChangeRecorder(Display* control, Display* data) : control_(control), data_(data) {}

  static void on_data(XPointer self, XRecordInterceptData* data) {
    if (data->category == XRecordFromServer) reinterpret_cast<KeyChangeRecorder*>(self)->changed_ = true;
    XRecordFreeData(data);
  }

  Display* control_;
  Display* data_;
  XRecordContext context_ = 0;
  bool changed_ = false;
};

class XKeyboardState final : public KeyboardState {
 public:
  explicit XKeyboardState(Display* display)
      : display_(display), recorder_(KeyChangeRecorder::start(display)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~XKeyboardState() override {
    recorder_.reset();
    XCloseDisplay(display_);
    if (wake_ >= 0) ::close(wake_);
  }

  bool wait_for_change(std::chrono::milliseconds at_most) override {
    bool woken = false;
    if (recorder_ && wake_ >= 0) {
      woken = recorder_->wait(at_most, wake_);
    } else {
      pollfd p{wake_, POLLIN, 0};
      ::poll(&p, wake_ >= 0 ? 1 : 0, static_cast<int>(std::min(at_most, kPollPeriod).count()));
      woken = true;  // polled: any key may have changed
    }
    std::uint64_t count;
    if (wake_ >= 0) (void)!::read(wake_, &count, sizeof count);
    return woken;
  }

  void interrupt() override {
    std::uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
  }

  bool is_down(uint32_t virtual_key) override {
    if (auto button = mouse_button(virtual_key)) return pointer_button_down(*button);
    if (virtual_key >= codes_.size()) return false;
    char keys[32];
    XQueryKeymap(display_, keys);
    forget_codes_when_remapped();
    auto& codes = codes_[virtual_key];
    if (!codes) {
      codes.emplace();
      for (KeySym sym : x11::keysyms_for_virtual_key(virtual_key)) {
        if (KeyCode code = XKeysymToKeycode(display_, sym)) codes->push_back(code);
      }
    }
    for (KeyCode code : *codes) {
      if (keys[code / 8] & (1 << (code % 8))) return true;
    }
    return false;
  }

 private:
  // X button numbers of the mouse codes: left, right, middle, the two side buttons.
  static std::optional<int> mouse_button(uint32_t virtual_key) {
    switch (virtual_key) {
      case 1: return 1;
      case 2: return 3;
      case 4: return 2;
      case 5: return 8;
      case 6: return 9;
      default: return std::nullopt;
    }
  }

  // Held buttons come from the input extension (version 2), which reports
  // the side buttons too; the core pointer query knows only buttons 1 to 5.
  bool pointer_button_down(int button) {
    if (!pointer_checked_) {
      pointer_checked_ = true;
      XErrorTrap trap(display_);
      int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
      if (XQueryExtension(display_, "XInputExtension", &opcode, &event, &error) &&
          XIQueryVersion(display_, &major, &minor) == Success) {
        int device = 0;
        if (XIGetClientPointer(display_, None, &device)) pointer_ = device;
      }
    }
    if (!pointer_) return false;
    Window root = 0, child = 0;
    double root_x = 0, root_y = 0, win_x = 0, win_y = 0;
    XIButtonState buttons{};
    XIModifierState mods{};
    XIGroupState group{};
    // The pointer device may go away between two queries.
    XErrorTrap trap(display_);
    if (!XIQueryPointer(display_, *pointer_, DefaultRootWindow(display_), &root, &child, &root_x, &root_y, &win_x,
                        &win_y, &buttons, &mods, &group)) {
      return false;
    }
    if (trap.finish() != 0) {
      XFree(buttons.mask);
      return false;
    }
    const bool down = button < buttons.mask_len * 8 && (buttons.mask[button / 8] & (1 << (button % 8)));
    XFree(buttons.mask);
    return down;
  }

  // A new keyboard layout moves keys to other codes. The only events this
  // connection gets are mapping notices, read along with the replies.
  void forget_codes_when_remapped() {
    while (XEventsQueued(display_, QueuedAlready) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != MappingNotify) continue;
      XRefreshKeyboardMapping(&event.xmapping);
      for (auto& codes : codes_) codes.reset();
    }
  }

  Display* display_;
  std::unique_ptr<KeyChangeRecorder> recorder_;
  int wake_;  // an eventfd that interrupt() makes readable
  // Key codes per virtual-key code, looked up on first use.
  std::array<std::optional<std::vector<KeyCode>>, 256> codes_;
  bool pointer_checked_ = false;
  std::optional<int> pointer_;
};

}  // namespace

std::unique_ptr<KeyboardState> KeyboardState::open() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  return std::make_unique<XKeyboardState>(display);
}

}  // namespace vk::platform
