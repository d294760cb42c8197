/*
 * Lets a plugin watch desktop windows the user agreed to. list_capture_windows records what was
 * offered, start_window_capture takes only ids from that record, asks the user and starts a worker
 * thread, and window_capture_latest_frame reads what the worker last published. Worker and state
 * meet only in CaptureShared: its mutex guards the latest frame, its atomic flag ends the loop. A
 * session stays in the state until stop_window_capture removes it, even when its worker has
 * already ended because the window went away.
 */
#include "plugin_host/window_capture.h"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include "game/processes.h"
#include "utils/threads.h"
#include "vk/platform/window_capture.h"

namespace vk::plugin_host {
namespace {

constexpr size_t kMaxSessions = 4;

std::atomic<uint64_t> g_next_session{1};
// Shared by all workers, so two frames carry different seq values even when they come from
// different sessions.
std::atomic<uint64_t> g_next_frame{1};

std::optional<CaptureWindowInfo> info_of(const platform::DesktopWindow& w) {
  CaptureWindowInfo out;
  out.id = fmt::format("hwnd:{}", static_cast<int64_t>(w.id));
  out.title = w.title;
  if (w.pid) out.process = processes::process_name(*w.pid).value_or("");
  return out;
}

std::string lower(const std::string& s) {
  gchar* low = g_utf8_strdown(s.data(), static_cast<gssize>(s.size()));
  std::string out = low ? low : s;
  g_free(low);
  return out;
}

// The zero bytes keep the fields apart: title "ab" with process "c" and title "a" with process
// "bc" get different keys. With the title in the key, a window listed under a new title is asked
// about again.
std::string permission_key(const CaptureWindowInfo& w) {
  std::string key = w.id;
  key += '\0';
  key += w.title;
  key += '\0';
  key += w.process;
  return key;
}

// Runs until shared->stop is set or the window no longer belongs to pid. The stop token is
// ignored, so a session must be ended through the flag; a jthread's own stop request does not end
// this loop.
void capture_worker(std::stop_token, platform::WindowId window, uint32_t pid, uint32_t fps, bool cursor,
                    std::shared_ptr<CaptureShared> shared) {
  auto capturer = platform::open_window_capturer(window);
  // fps must not be 0, which effective_capture_fps sees to. At 30 the interval is 33,333,333 ns.
  const auto interval = std::chrono::nanoseconds(1'000'000'000 / fps);
  while (!shared->stop.load()) {
    auto started = std::chrono::steady_clock::now();
    // Asked before each picture, because the system can give a closed window's id to another
    // process's window. Clearing the slot keeps readers from getting the last picture of the old
    // one.
    auto owner = capturer ? capturer->shown_window_process() : std::nullopt;
    if (!owner || *owner != pid) {
      std::lock_guard lock(shared->mutex);
      shared->latest.reset();
      return;
    }
    // Stays null when the capture fails and is published all the same, so readers get no frame
    // instead of a stale one.
    std::shared_ptr<const overlay::CaptureFrame> frame;
    if (auto picture = capturer->capture(cursor)) {
      auto f = std::make_shared<overlay::CaptureFrame>();
      f->pixels = std::move(picture->bgra);
      f->width = picture->width;
      f->height = picture->height;
      f->seq = g_next_frame.fetch_add(1);
      frame = std::move(f);
    }
    {
      std::lock_guard lock(shared->mutex);
      shared->latest = std::move(frame);
    }
    // The capture's own time counts towards the interval: at 10 frames a second, 30 ms of work
    // leaves 70 ms, slept as 20, 20, 20 and 10.
    auto rest = interval - (std::chrono::steady_clock::now() - started);
    // Short naps so a stop is seen soon whatever the rate.
    while (rest > std::chrono::nanoseconds(0) && !shared->stop.load()) {
      auto nap = std::min<std::chrono::nanoseconds>(rest, std::chrono::milliseconds(20));
      std::this_thread::sleep_for(nap);
      rest -= nap;
    }
  }
}

}  // namespace

// Each call removes the first session, so the loop ends with an empty map and no worker is joined
// before its flag is set.
WindowCaptureState::~WindowCaptureState() {
  while (!sessions.empty()) stop_window_capture(*this, sessions.begin()->first);
}

std::optional<int64_t> parse_capture_window_id(std::string_view text) {
  if (!text.starts_with("hwnd:")) return std::nullopt;
  text.remove_prefix(5);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
  // The negative side reaches one further: 9223372036854775808 passes only with a minus, and
  // subtracting it from 0 wraps to the bits of INT64_MIN.
  if (magnitude > kMax + (negative ? 1 : 0) || magnitude == 0) return std::nullopt;
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

uint32_t effective_capture_fps(uint32_t fps) { return fps == 0 ? 1 : std::min<uint32_t>(fps, 30); }

std::vector<CaptureWindowInfo> list_capture_windows(WindowCaptureState& state) {
  struct Entry {
    std::string key;
    CaptureWindowInfo info;
  };
  std::vector<Entry> entries;
  for (const auto& w : platform::list_desktop_windows()) {
    // The braces evaluate left to right, so the title is read before info is moved away.
    if (auto info = info_of(w)) entries.push_back({lower(info->title), std::move(*info)});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.key != b.key ? a.key < b.key : a.info.id < b.info.id;
  });
  std::vector<CaptureWindowInfo> out;
  std::map<int64_t, CaptureWindowInfo> listed;
  for (auto& e : entries) {
    if (auto id = parse_capture_window_id(e.info.id)) listed[*id] = e.info;
    out.push_back(std::move(e.info));
  }
  state.listed = std::move(listed);
  return out;
}

std::optional<uint64_t> start_window_capture(WindowCaptureState& state, const CapturePrompt& prompt,
                                             std::string_view id, uint32_t fps, bool cursor,
                                             const std::string& plugin_name) {
  auto handle = parse_capture_window_id(id);
  if (!handle) return std::nullopt;
  auto window = static_cast<platform::WindowId>(*handle);
  auto listed = state.listed.find(*handle);
  if (listed == state.listed.end()) return std::nullopt;
  const CaptureWindowInfo entry = listed->second;
  auto now = platform::describe_desktop_window(window);
  if (!now || !now->pid) return std::nullopt;
  const uint32_t pid = *now->pid;
  auto current = info_of(*now);
  if (!current || current->title != entry.title || current->process != entry.process) return std::nullopt;

  std::string key = permission_key(entry);
  auto decided = state.decisions.find(key);
  bool allowed = false;
  if (decided != state.decisions.end()) {
    allowed = decided->second;
  } else {
    std::string text = fmt::format(
        "The plugin \u201c{}\u201d wants to capture this window:\n\n{} ({})\n\nAllow for this plugin session?",
        plugin_name, entry.title, entry.process.empty() ? "unknown process" : entry.process);
    // A refusal is remembered like a consent, and so is an empty prompt function, which counts as
    // no.
    allowed = prompt && prompt("Allow window capture?", text);
    state.decisions[key] = allowed;
  }
  if (!allowed) return std::nullopt;
  if (state.sessions.size() >= kMaxSessions) return std::nullopt;

  // The answer may take any time, and the id may have changed hands meanwhile. A missing pid also
  // counts as different.
  auto again = platform::describe_desktop_window(window);
  if (!again || again->pid != pid) return std::nullopt;

  uint64_t session = g_next_session.fetch_add(1);
  auto shared = std::make_shared<CaptureShared>();
  auto worker = threads::spawn(fmt::format("window-capture-{}", session),
                               [window, pid, rate = effective_capture_fps(fps), cursor, shared](std::stop_token st) {
                                 capture_worker(st, window, pid, rate, cursor, shared);
                               });
  if (!worker) return std::nullopt;
  state.sessions.emplace(session, CaptureSession{std::move(shared), std::move(*worker)});
  return session;
}

std::shared_ptr<const overlay::CaptureFrame> window_capture_latest_frame(WindowCaptureState& state, uint64_t session) {
  auto it = state.sessions.find(session);
  if (it == state.sessions.end()) return nullptr;
  std::lock_guard lock(it->second.shared->mutex);
  return it->second.shared->latest;
}

bool stop_window_capture(WindowCaptureState& state, uint64_t session) {
  auto it = state.sessions.find(session);
  if (it == state.sessions.end()) return false;
  CaptureSession ended = std::move(it->second);
  state.sessions.erase(it);
  // The flag must be set before the join, or the join would wait for a worker that was never told
  // to end.
  ended.shared->stop = true;
  if (ended.worker.joinable()) ended.worker.join();
  return true;
}

}  // namespace vk::plugin_host
