// ObjectCutter: cuts complete JSON objects out of the Stats API byte stream as
// it arrives. The scanner's state (depth, inside a string, after a backslash)
// is kept across reads, so each byte is looked at once however the stream is
// split. Bytes outside objects (response headers, separators, array
// brackets) are dropped; the JSON itself is not checked.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vk::stats {

class ObjectCutter {
 public:
  // An object still open past this many bytes is dropped.
  static constexpr std::size_t kDefaultLimit = 1'000'000;

  explicit ObjectCutter(std::size_t limit = kDefaultLimit) : limit_(limit) {}

  // Takes the next bytes of the stream and hands every object they complete,
  // from its "{" to its matching "}", to take(std::string_view); the view is
  // good until the next call.
  template <class Take>
  void feed(std::string_view bytes, Take&& take);

  // Forgets everything, as for a new connection.
  void reset();

  // The bytes of the object still open.
  std::string_view pending() const;
  // Objects dropped for being too long since the last reset.
  std::size_t dropped() const { return dropped_; }

 private:
  // Finds where the next object starts at or after scanned_; false when none
  // does in what has arrived.
  bool find_start();
  // Scans the open object on from scanned_; true when it closed at scanned_ - 1.
  bool scan();
  void drop_open_object();

  std::size_t limit_;
  std::string buffer_;
  std::size_t scanned_ = 0;       // bytes of buffer_ already looked at
  std::size_t object_start_ = 0;  // where the open object starts in buffer_
  bool in_object_ = false;
  // After an object was dropped, the next one starts at the next {"Event",
  // not at any brace: the dropped object's inner braces would otherwise keep
  // the cutter out of step for good.
  bool resyncing_ = false;
  int depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
  std::size_t dropped_ = 0;
};

template <class Take>
void ObjectCutter::feed(std::string_view bytes, Take&& take) {
  buffer_.append(bytes);
  while (true) {
    if (!in_object_ && !find_start()) return;
    if (!scan()) {
      if (scanned_ - object_start_ > limit_) {
        drop_open_object();
        continue;
      }
      // Keep only the open object, so the buffer never holds more than it.
      buffer_.erase(0, object_start_);
      scanned_ -= object_start_;
      object_start_ = 0;
      return;
    }
    in_object_ = false;
    take(std::string_view(buffer_).substr(object_start_, scanned_ - object_start_));
  }
}

}  // namespace vk::stats
