/*
 * Keeps the activity shown by Discord in line with the last one requested, over a local socket
 * served by a background thread. Callers only put commands in a channel; the worker turns them
 * into a desired activity, compares it with the one last sent, and connects or writes when they
 * differ. The connection, both activities and the nonce belong to the worker alone. The handle and
 * the worker share just a finished flag under a mutex, which lets stopping wait for a limited
 * time. A handshake must succeed before any activity is sent.
 */
#include "desktop/discord_presence.h"

#include <unistd.h>

#include <array>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "formats/json_node.h"
#include "i18n/lookup.h"
#include "utils/logging.h"
#include "utils/service_settings.h"
#include "utils/text.h"
#include "utils/threads.h"
#include "utils/unix_time.h"
#include "vk/platform/local_pipe.h"

namespace vk::desktop {

namespace fs = std::filesystem;
using json::Json;

// Held through a shared pointer by both the handle and the worker's thread, so a detached worker
// can still set the flag after the handle is gone.
struct WorkerShared {
  std::mutex mutex;
  std::condition_variable finished_cv;
  bool finished = false;
};

namespace {

constexpr size_t kTextLimit = 128;
constexpr std::uint32_t kHandshakeReplyLimit = 65536;
constexpr std::uint32_t kOpHandshake = 0;
constexpr std::uint32_t kOpFrame = 1;
constexpr auto kStopWait = std::chrono::seconds(2);

std::shared_ptr<spdlog::logger> log() { return logging::target("vostel_kova::discord_presence"); }

// Empty, missing or non-digit ids are refused. The handshake dereferences the id without a test
// and relies on this check having passed.
bool is_client_id(const std::optional<std::string>& id) {
  if (!id || id->empty()) return false;
  for (char c : *id) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A variable set to the empty string counts as unset, so the search for a folder moves on to the
// next name.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

Result<void> pipe_result(std::expected<void, std::string> r) {
  if (!r) return fail(std::move(r.error()));
  return {};
}

// Writes the lowest byte first whatever the machine's own order: 258 becomes the bytes 2, 1, 0, 0.
void put_u32(char* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

std::uint32_t get_u32(const char* in) {
  std::uint32_t v = 0;
  // The step through unsigned char matters where char is signed: a byte of 0x80 would otherwise
  // widen to 0xffffff80 and set the higher bits too.
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  return v;
}

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A frame is the opcode, the body's length in bytes and the JSON body, the first two as four bytes
// each. An error part-way leaves an incomplete frame on the socket, so the connection must not be
// used again after a failure.
Result<void> discord_frame_write(platform::LocalPipe& pipe, std::uint32_t opcode, const Json& payload) {
  std::string body;
  try {
    body = dump(payload);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  // The length field has 32 bits; a longer body would be announced with a truncated size.
  if (body.size() > 0xffffffffULL) return fail("Discord payload is too large");
  std::array<char, 4> op{};
  std::array<char, 4> len{};
  put_u32(op.data(), opcode);
  put_u32(len.data(), static_cast<std::uint32_t>(body.size()));
  if (auto r = pipe.write_all({op.data(), op.size()}); !r) return pipe_result(r);
  if (auto r = pipe.write_all({len.data(), len.size()}); !r) return pipe_result(r);
  return pipe_result(pipe.write_all(body));
}

Json activity_json(const PresenceActivity& a, const DiscordIpcOptions& options) {
  Json activity = Json::object();
  activity["name"] = a.name;
  activity["type"] = 0;
  // Empty texts are left out of the object altogether instead of being sent as empty strings.
  if (!a.details.empty()) activity["details"] = a.details;
  if (!a.state.empty()) activity["state"] = a.state;
  activity["timestamps"] = Json{{"start", a.start}};
  Json website = Json::object();
  website["label"] = i18n::i18n_text("discord-button-website");
  website["url"] = options.website_url;
  Json community = Json::object();
  community["label"] = i18n::i18n_text("discord-button-community");
  community["url"] = options.community_url;
  activity["buttons"] = Json::array({website, community});
  activity["instance"] = false;
  return activity;
}

Json set_activity_json(const std::optional<PresenceActivity>& activity, std::uint64_t nonce,
                       const DiscordIpcOptions& options) {
  Json args = Json::object();
  args["pid"] = options.pid;
  // A null activity is what removes the one on display; the member is still present in the
  // message.
  args["activity"] = activity ? activity_json(*activity, options) : Json(nullptr);
  Json payload = Json::object();
  payload["cmd"] = "SET_ACTIVITY";
  payload["args"] = std::move(args);
  payload["nonce"] = std::to_string(nonce);
  return payload;
}

Result<void> discord_set_activity(platform::LocalPipe& pipe, const std::optional<PresenceActivity>& activity,
                                  std::uint64_t& nonce, const DiscordIpcOptions& options) {
  // Raised before use, so the first message carries 1. The counter belongs to the worker and runs
  // on across reconnections.
  ++nonce;
  return discord_frame_write(pipe, kOpFrame, set_activity_json(activity, nonce, options));
}

Result<void> handshake(platform::LocalPipe& pipe, const DiscordIpcOptions& options) {
  Json hello = Json::object();
  hello["v"] = 1;
  hello["client_id"] = *options.client_id;
  if (auto r = discord_frame_write(pipe, kOpHandshake, hello); !r) return r;
  std::array<char, 8> head{};
  if (auto r = pipe.read_exact(head.data(), head.size()); !r) return pipe_result(r);
  std::uint32_t opcode = get_u32(head.data());
  std::uint32_t length = get_u32(head.data() + 4);
  if (opcode != kOpFrame) return fail("Discord returned unexpected handshake opcode " + std::to_string(opcode));
  // Checked before the string is allocated, so the peer's number cannot ask for more than 65536
  // bytes.
  if (length > kHandshakeReplyLimit) return fail("Discord handshake response is too large");
  std::string body(length, '\0');
  if (auto r = pipe.read_exact(body.data(), body.size()); !r) return pipe_result(r);
  auto reply = json::parse_json(body);
  if (!reply) return std::unexpected(reply.error());
  // For a reply that is not an object this is just a placeholder: the is_object test comes first
  // in the condition below and keeps it from being dereferenced.
  auto evt = reply->is_object() ? reply->find("evt") : reply->end();
  if (!reply->is_object() || evt == reply->end() || !evt->is_string() ||
      evt->get_ref<const std::string&>() != "READY") {
    return fail("Discord rejected RPC handshake: " + dump(*reply));
  }
  return {};
}

// The connection procedure; its error is never shown.
std::optional<platform::LocalPipe> connect_discord(const DiscordIpcOptions& options) {
  if (!is_client_id(options.client_id)) return std::nullopt;
  auto pipe = platform::connect_local_pipe(discord_socket_candidates(),
                                           {options.peer_uid, options.handshake_timeout, options.write_timeout});
  if (!pipe) return std::nullopt;
  if (!handshake(*pipe, options)) return std::nullopt;
  log()->info("Discord Rich Presence connected");
  return pipe;
}

// The start time is left out on purpose of the comparison: an activity differing only there is the
// same one and is not sent again.
bool same_texts(const PresenceActivity& a, const PresenceActivity& b) {
  return a.name == b.name && a.details == b.details && a.state == b.state;
}

void discord_presence_worker(events::Receiver<DiscordPresenceCommand> commands, bool enabled,
                             const DiscordIpcOptions& options) {
  std::optional<platform::LocalPipe> pipe;
  std::optional<PresenceActivity> desired;
  std::optional<PresenceActivity> sent;
  std::uint64_t nonce = 0;

  // The goodbye is a best effort. Its result is dropped because the connection closes either way.
  auto clear_and_close = [&] {
    if (pipe) (void)discord_set_activity(*pipe, std::nullopt, nonce, options);
    pipe.reset();
    sent.reset();
  };
  // Needs an open pipe. Success records what Discord now has; failure drops both pipe and record,
  // so a later round reconnects and sends the desired activity afresh.
  auto write = [&](const std::optional<PresenceActivity>& activity) {
    if (auto r = discord_set_activity(*pipe, activity, nonce, options); r) {
      sent = activity;
    } else {
      log()->debug("Discord Rich Presence disconnected error={}", r.error().message);
      pipe.reset();
      sent.reset();
    }
  };

  while (true) {
    // A wait that runs out gives no command but still goes on to the synchronising part below,
    // which is how a lost or not yet available Discord is tried again without any new request.
    std::optional<DiscordPresenceCommand> command = commands.recv_for(options.idle_wait);
    // The queue must be empty too, so commands sent before the last sender vanished are still
    // carried out.
    if (!command && commands.disconnected() && commands.empty()) {
      clear_and_close();
      return;
    }
    bool synchronise = true;
    if (command) {
      if (std::holds_alternative<presence_command::Stop>(*command)) {
        clear_and_close();
        return;
      }
      if (auto* on = std::get_if<presence_command::SetEnabled>(&*command)) {
        // Setting the present value again changes nothing. Switching off closes the connection but
        // keeps the desired activity, and updates are still recorded meanwhile, so switching on
        // shows the latest one at once.
        if (on->enabled != enabled) {
          clear_and_close();
          enabled = on->enabled;
          synchronise = enabled;
        }
      } else if (std::holds_alternative<presence_command::Clear>(*command)) {
        desired.reset();
      } else if (auto* update = std::get_if<presence_command::Update>(&*command)) {
        // A repeat keeps the first request's start, so the elapsed time runs on.
        if (!desired || !same_texts(*desired, update->activity)) desired = std::move(update->activity);
      }
    }
    if (!synchronise || !enabled) continue;

    if (!pipe) {
      pipe = connect_discord(options);
      if (!pipe) continue;
      // A new connection has no activity yet, so nothing counts as sent and the desired one is
      // written even if an earlier connection had it.
      sent.reset();
      if (desired) write(desired);
    } else if (!desired) {
      // The successful write leaves the record empty, so the clearing message goes out once and
      // not at every idle round.
      if (sent) write(std::nullopt);
    } else if (!sent || !same_texts(*desired, *sent)) {
      write(desired);
    }
  }
}

}  // namespace

std::string presence_text(std::string_view text) { return std::string(text::utf8_cut(text::trim(text), kTextLimit)); }

PresenceActivity make_presence_activity(std::string_view name, std::string_view details, std::string_view state,
                                        std::uint64_t start) {
  return PresenceActivity{presence_text(name), presence_text(details), presence_text(state), start};
}

DiscordIpcOptions default_discord_ipc_options() {
  DiscordIpcOptions o;
  o.client_id = service_settings::discord_client_id();
  o.peer_uid = platform::current_user_id();
  o.pid = static_cast<std::uint32_t>(::getpid());
  o.website_url = service_settings::site_base();
  o.community_url = service_settings::discord_invite();
  return o;
}

// Lists paths in the order to try them. XDG_RUNTIME_DIR beats the temporary-folder variables, and
// /tmp is the last resort. With it set there are three folders and 30 paths, index 0 in each
// folder before index 1; without it there is one folder and 10 paths.
std::vector<fs::path> discord_socket_candidates() {
  std::vector<fs::path> folders;
  std::optional<std::string> runtime = env("XDG_RUNTIME_DIR");
  std::optional<std::string> temp = runtime;
  for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
    if (!temp) temp = env(name);
  }
  folders.emplace_back(temp.value_or("/tmp"));
  if (runtime) {
    folders.push_back(fs::path(*runtime) / "app/com.discordapp.Discord");
    folders.push_back(fs::path(*runtime) / "snap.discord");
  }
  std::vector<fs::path> paths;
  for (int index = 0; index < 10; ++index) {
    for (const fs::path& folder : folders) paths.push_back(folder / ("discord-ipc-" + std::to_string(index)));
  }
  return paths;
}

std::string set_activity_payload(const std::optional<PresenceActivity>& activity, std::uint64_t nonce,
                                 const DiscordIpcOptions& options) {
  return dump(set_activity_json(activity, nonce, options));
}

DiscordPresence& DiscordPresence::operator=(DiscordPresence&& other) noexcept {
  if (this != &other) {
    // The current worker is stopped before its members are replaced. Assigning over a running
    // jthread would join it with no time limit.
    stop_discord_presence(*this);
    commands = std::move(other.commands);
    thread = std::move(other.thread);
    shared = std::move(other.shared);
  }
  return *this;
}

// Can block for up to the stop wait of two seconds while the worker finishes.
DiscordPresence::~DiscordPresence() { stop_discord_presence(*this); }

DiscordPresence spawn_discord_presence(bool enabled, DiscordIpcOptions options) {
  DiscordPresence presence;
  auto [tx, rx] = events::make_channel<DiscordPresenceCommand>();
  presence.commands = std::move(tx);
  presence.shared = std::make_shared<WorkerShared>();
  auto receiver = std::make_shared<events::Receiver<DiscordPresenceCommand>>(std::move(rx));
  auto thread = threads::spawn("discord-presence",
                               [receiver, enabled, options = std::move(options), shared = presence.shared]() mutable {
                                 discord_presence_worker(std::move(*receiver), enabled, options);
                                 // The flag changes under the mutex, so a waiter cannot test it,
                                 // miss the notification and then sleep.
                                 std::lock_guard lock(shared->mutex);
                                 shared->finished = true;
                                 shared->finished_cv.notify_all();
                               });
  // Without a thread the commands go nowhere; the receiver is dropped with the lambda.
  if (thread) presence.thread = std::move(*thread);
  return presence;
}

void send_presence_update(const DiscordPresence& presence, std::string_view name, std::string_view details,
                          std::string_view state) {
  // Each call stamps the current time, but the worker drops that stamp when the texts match the
  // activity it already wants.
  send_presence_command(presence, presence_command::Update{make_presence_activity(
                                      name, details, state, static_cast<std::uint64_t>(unix_now_seconds()))});
}

void send_presence_command(const DiscordPresence& presence, DiscordPresenceCommand command) {
  presence.commands.send(std::move(command));
}

void stop_discord_presence(DiscordPresence& presence) {
  presence.commands.send(presence_command::Stop{});
  // A handle moved from keeps an empty thread.
  if (!presence.thread || !presence.thread->joinable()) {
    presence.thread.reset();
    return;
  }
  // Moved out and reset, so a second stop, such as the destructor after an explicit one, finds no
  // thread and returns.
  std::jthread thread = std::move(*presence.thread);
  presence.thread.reset();
  bool finished = false;
  if (presence.shared) {
    std::unique_lock lock(presence.shared->mutex);
    // The predicate covers a worker that finished before the wait began, as well as spurious
    // wake-ups.
    finished = presence.shared->finished_cv.wait_for(lock, kStopWait, [&] { return presence.shared->finished; });
  }
  // A worker stuck on a silent peer is left to its socket time-outs.
  if (finished) {
    thread.join();
  } else {
    // Without this the jthread's destructor would join at the end of the scope and wait for as
    // long as the worker takes.
    thread.detach();
  }
}

}  // namespace vk::desktop
