// ObjectCutter: cuts complete JSON objects out of the Stats API byte stream as
// it arrives. The scanner's state (depth, inside a string, after a backslash)
// is kept across reads, so the work is linear in the bytes however the stream
// is split. Bytes outside objects (response headers, separators, array
// brackets) are dropped; the JSON itself is not checked. An object left open
// while a message start ({"Event") follows inside it is dropped and cutting
// goes on from there, as is an object open past the limit.
#pragma once

#include <algorithm>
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
  // good until take returns.
  template <class Take>
  void feed(std::string_view bytes, Take&& take);

  // Forgets everything, as for a new connection.
  void reset();

  // The bytes of the object still open.
  std::string_view pending() const;
  // Objects dropped for being too long since the last reset.
  std::size_t dropped() const { return dropped_; }

 private:
  static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
  static constexpr std::string_view kEventStart = "{\"Event\"";

  // Where the next object starts in text at or after `from` (any "{", or the
  // next {"Event" after a drop); kNotFound when none does.
  std::size_t find_start(std::string_view text, std::size_t from) const;
  void begin_object();
  // Scans on through text from `from`; the index just after the brace that
  // closes the object, or kNotFound when it is still open at the end.
  std::size_t scan(std::string_view text, std::size_t from);
  // Drops the open object; what follows is searched for the next event.
  void drop_open_object();
  // Keeps the open object that starts at `start` for the next read.
  void keep_open(std::string_view text, std::size_t start);
  // Keeps what of text's end may begin the next event's marker.
  void keep_tail(std::string_view text);

  template <class Take>
  void feed_unbuffered(std::string_view text, Take& take);

  std::size_t limit_;
  std::string buffer_;
  bool in_object_ = false;  // buffer_ holds the open object
  // After an object was dropped, the next one starts at the next {"Event",
  // not at any brace: the dropped object's inner braces would otherwise keep
  // the cutter out of step for good. buffer_ then holds the last bytes seen,
  // which may begin the marker.
  bool resyncing_ = false;
  int depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
  std::size_t dropped_ = 0;
};

template <class Take>
void ObjectCutter::feed(std::string_view bytes, Take&& take) {
  if (in_object_) {
    std::size_t end = scan(bytes, 0);
    if (end == kNotFound) {
      // A message that starts inside an object that never closed begins
      // the cut afresh; the bytes before were looked at in earlier reads.
      const std::size_t back = std::min(buffer_.size(), kEventStart.size() - 1);
      std::string across = buffer_.substr(buffer_.size() - back) + std::string(bytes.substr(0, back));
      std::size_t at = across.find(kEventStart);
      if (at != std::string::npos && at < back && buffer_.size() - back + at > 0) {
        std::string joined = buffer_.substr(buffer_.size() - back + at);
        joined.append(bytes);
        in_object_ = false;
        buffer_.clear();
        feed_unbuffered(joined, take);
        return;
      }
      if (std::size_t next = bytes.find(kEventStart); next != std::string_view::npos) {
        in_object_ = false;
        buffer_.clear();
        feed_unbuffered(bytes.substr(next), take);
        return;
      }
      buffer_.append(bytes);
      if (buffer_.size() > limit_) drop_open_object();
      return;
    }
    buffer_.append(bytes.substr(0, end));
    in_object_ = false;
    take(std::string_view(buffer_));
    buffer_.clear();
    bytes.remove_prefix(end);
  } else if (resyncing_ && !buffer_.empty()) {
    // The marker may run across the two reads.
    std::string joined = std::move(buffer_);
    buffer_.clear();
    joined.append(bytes);
    feed_unbuffered(joined, take);
    return;
  }
  feed_unbuffered(bytes, take);
}

// Objects wholly inside text are handed on from it, without a copy.
template <class Take>
void ObjectCutter::feed_unbuffered(std::string_view text, Take& take) {
  std::size_t at = 0;
  // Bytes before this were searched for a message start already: each byte
  // is scanned at most three times and searched once, however the stream
  // goes.
  std::size_t searched = 0;
  while (true) {
    std::size_t start = find_start(text, at);
    if (start == kNotFound) {
      keep_tail(text);
      return;
    }
    resyncing_ = false;
    begin_object();
    std::size_t end = scan(text, start);
    if (end != kNotFound) {
      take(text.substr(start, end - start));
      at = end;
      continue;
    }
    // Open at the end: a message starting inside it means it never closes
    // (a run of "{" from a broken peer), so cutting goes on from there.
    const std::size_t from = std::max(start + 1, searched);
    searched = text.size();
    if (std::size_t next = text.find(kEventStart, from); next != std::string_view::npos) {
      at = next;
      continue;
    }
    if (text.size() - start <= limit_) {
      keep_open(text, start);
      return;
    }
    ++dropped_;
    resyncing_ = true;
    const std::size_t back = kEventStart.size() - 1;
    at = std::max(start + 1, text.size() > back ? text.size() - back : 0);
  }
}

}  // namespace vk::stats
