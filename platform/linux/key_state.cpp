#include "vk/platform/key_state.h"

#include <X11/Xlib.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>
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

// The X keys behind one virtual-key code. A code can stand for more than one
// key (Enter on the main block and on the keypad).
std::vector<KeySym> keysyms_for(uint32_t vk) {
  if (vk >= 'A' && vk <= 'Z') return {XK_a + (vk - 'A')};
  if (vk >= '0' && vk <= '9') return {XK_0 + (vk - '0')};
  if (vk >= 0x70 && vk <= 0x7B) return {XK_F1 + (vk - 0x70)};
  switch (vk) {
    case 0x08: return {XK_BackSpace};
    case 0x09: return {XK_Tab, XK_ISO_Left_Tab};
    case 0x0D: return {XK_Return, XK_KP_Enter};
    case 0x10: return {XK_Shift_L, XK_Shift_R};
    case 0x11: return {XK_Control_L, XK_Control_R};
    case 0x12: return {XK_Alt_L, XK_Alt_R, XK_ISO_Level3_Shift};
    case 0x13: return {XK_Pause};
    case 0x14: return {XK_Caps_Lock};
    case 0x1B: return {XK_Escape};
    case 0x20: return {XK_space};
    case 0x21: return {XK_Prior};
    case 0x22: return {XK_Next};
    case 0x23: return {XK_End};
    case 0x24: return {XK_Home};
    case 0x25: return {XK_Left};
    case 0x26: return {XK_Up};
    case 0x27: return {XK_Right};
    case 0x28: return {XK_Down};
    case 0x2C: return {XK_Print};
    case 0x2D: return {XK_Insert};
    case 0x2E: return {XK_Delete};
    case 0x5B: return {XK_Super_L};
    case 0x5C: return {XK_Super_R};
    case 0x90: return {XK_Num_Lock};
    case 0x91: return {XK_Scroll_Lock};
    case 0xA0: return {XK_Shift_L};
    case 0xA1: return {XK_Shift_R};
    case 0xA2: return {XK_Control_L};
    case 0xA3: return {XK_Control_R};
    case 0xA4: return {XK_Alt_L};
    case 0xA5: return {XK_Alt_R, XK_ISO_Level3_Shift};
    case 0xBA: return {XK_semicolon};
    case 0xBB: return {XK_equal};
    case 0xBC: return {XK_comma};
    case 0xBD: return {XK_minus};
    case 0xBE: return {XK_period};
    case 0xBF: return {XK_slash};
    case 0xC0: return {XK_grave};
    case 0xDB: return {XK_bracketleft};
    case 0xDC: return {XK_backslash};
    case 0xDD: return {XK_bracketright};
    case 0xDE: return {XK_apostrophe};
    default: return {};
  }
}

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
    if (virtual_key >= codes_.size()) return false;
    char keys[32];
    XQueryKeymap(display_, keys);
    forget_codes_when_remapped();
    auto& codes = codes_[virtual_key];
    if (!codes) {
      codes.emplace();
      for (KeySym sym : keysyms_for(virtual_key)) {
        if (KeyCode code = XKeysymToKeycode(display_, sym)) codes->push_back(code);
      }
    }
    for (KeyCode code : *codes) {
      if (keys[code / 8] & (1 << (code % 8))) return true;
    }
    return false;
  }

 private:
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
};

}  // namespace

std::unique_ptr<KeyboardState> KeyboardState::open() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  return std::make_unique<XKeyboardState>(display);
}

}  // namespace vk::platform
