/*
 * Runs blocking HTTP exchanges over libcurl. http_request checks the headers, fixes one deadline
 * and loops: each hop goes to perform, which sets up a fresh easy handle, lets on_header and
 * on_body fill a Transfer, and hands back the response with the redirect address libcurl worked
 * out. The loop then returns that response or rewrites the Hop (address, method, body, secret
 * headers) and goes round again. What outlives a request sits in a ConnectionCache, whose share
 * handle lends connections, DNS results and TLS sessions to requests on several threads.
 */
#include "net/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <tuple>

#include "utils/service_settings.h"
#include "utils/text.h"

namespace vk::http {

// libcurl keeps `this` as the callbacks' user pointer, so the object must stay at one address;
// deleting the copies also rules out moves.
class ConnectionCache {
 public:
  // If libcurl gives no share handle, get() returns null and perform falls back to a connection of
  // its own.
  ConnectionCache() : share_(curl_share_init()) {
    if (share_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  // Cleanup itself may call the lock callbacks; the mutexes are still alive here, since members
  // are destroyed after this body.
  ~ConnectionCache() {
    if (share_ != nullptr) curl_share_cleanup(share_);
  }
  ConnectionCache(const ConnectionCache&) = delete;
  ConnectionCache& operator=(const ConnectionCache&) = delete;

  CURLSH* get() const { return share_; }

 private:
  // The access mode is ignored, so readers exclude each other too. `data` picks the mutex, so work
  // on the DNS cache does not wait for the connection pool.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<ConnectionCache*>(user)->mutexes_.at(static_cast<size_t>(data)).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<ConnectionCache*>(user)->mutexes_.at(static_cast<size_t>(data)).unlock();
  }

  CURLSH* share_;
  // Indexed by curl_lock_data; the enum's end marker sizes the array so that every kind of data
  // has a slot.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

namespace {

// Threads that arrive during the first call wait until the set-up has finished, so none goes on
// with a half-initialised library.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::shared_ptr<ConnectionCache> make_connection_cache() {
  global_init();
  return std::make_shared<ConnectionCache>();
}

// Scans in arrival order, so of a repeated header the first value wins; the result is a copy and
// may outlive the response.
std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (text::iequals_ascii(k, name)) return v;
  }
  return std::nullopt;
}

namespace {

// State of one hop, shared by the two callbacks and perform. Headers arrive before the body, so
// on_body can rely on the status that on_header has read.
struct Transfer {
  size_t max_body = 0;
  // Borrowed from the Request, which outlives the transfer; null when the caller gave no sink.
  const std::function<bool(std::string_view)>* sink = nullptr;
  long status = 0;  // of the response being read
  bool sink_failed = false;
  std::string body;
  Headers headers;
  // Tells our own stop at max_body from a real write error, as libcurl reports both with the same
  // code.
  bool capped = false;
  bool final_status = false;
  bool headers_done = false;
};

// Returning anything but the number of bytes offered makes libcurl end the transfer with
// CURLE_WRITE_ERROR; both stops below work that way.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // Only 2xx bodies go to the sink. The body of a redirect or an error page is collected in
  // `body`, so it never mixes with the caller's data. Bytes given to the sink do not count towards
  // max_body.
  if (t->sink && *t->sink && t->status >= 200 && t->status < 300) {
    if (!(*t->sink)(std::string_view(data, n))) {
      t->sink_failed = true;
      return 0;
    }
    return n;
  }
  // Cannot wrap, as body never grows past max_body. With max_body 10 and 8 bytes held, a piece of
  // 5 leaves room for 2: those are kept and the transfer stops. A body of exactly 10 bytes is not
  // marked as capped.
  size_t room = t->max_body - t->body.size();
  if (n > room) {
    t->body.append(data, room);
    t->capped = true;
    return 0;  // stops the transfer: the rest is never read
  }
  t->body.append(data, n);
  return n;
}

// Gets one whole line per call, line break included. Lines that fit no branch, such as a folded
// continuation, are skipped but still reported as consumed, or libcurl would abort.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // Each interim 1xx response starts anew; only the blank line after a final
  // status ends the headers.
  if (line.starts_with("HTTP/")) {
    t->headers_done = false;
    t->headers.clear();
    size_t space = line.find(' ');
    // "HTTP/1.1 100 Continue" has '1' after the space and is not final; "HTTP/2 200" has '2' and
    // is.
    t->final_status = space != std::string_view::npos && space + 1 < line.size() && line[space + 1] != '1';
    t->status = 0;
    // Reads at most three digits: for "HTTP/1.1 404 Not Found" the status goes 4, 40, 404. Without
    // a space the loop starts at the end and the status stays 0.
    for (size_t i = space == std::string_view::npos ? line.size() : space + 1;
         i < line.size() && i < space + 4 && line[i] >= '0' && line[i] <= '9'; ++i) {
      t->status = t->status * 10 + (line[i] - '0');
    }
  } else if (line == "\r\n" || line == "\n") {
    t->headers_done = t->final_status;
  } else if (size_t colon = line.find(':');
             colon != std::string_view::npos && colon > 0 && line[0] != ' ' && line[0] != '\t') {
    // The line break goes first, because trailing blanks sit in front of it: ":  text/html \r\n"
    // becomes "text/html".
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    t->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

// libcurl calls this while it prepares the TLS context, before the handshake. An error code fails
// the connection, so a CA file that cannot be loaded is reported rather than ignored.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
  const auto* path = static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  // The system's authorities stay trusted; the file only adds to them.
  if (store == nullptr || X509_STORE_load_file(store, path->c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

// The ranges are spelled out so that the locale has no say; bytes from 0x80 up are refused.
bool is_token_char(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// The library sends header lines as given, line breaks included: anything
// HTTP does not allow is refused here, before a connection is made.
Result<void> check_header(const std::string& name, const std::string& value) {
  // all_of is true for an empty string, hence the separate test.
  if (name.empty() ||
      !std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); })) {
    return fail("invalid HTTP header name");
  }
  // The bytes must be unsigned: as negative chars, the bytes of UTF-8 text would fall below 0x20
  // and be refused. The message leaves the value out, as it may be a token.
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return fail(fmt::format("invalid value of HTTP header '{}'", name));
  }
  return {};
}

using SlistPtr = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// On failure the old list stays intact and owned. On success libcurl may return the same head
// pointer, so ownership is released before reset; reset alone would free the list just extended.
bool append(SlistPtr& list, const std::string& line) {
  curl_slist* next = curl_slist_append(list.get(), line.c_str());
  if (next == nullptr) return false;
  list.release();
  list.reset(next);
  return true;
}

// The part of a request that redirects change; the caller's Request itself stays untouched.
struct Hop {
  std::string url;
  std::string method = "GET";
  bool send_body = true;  // false once a redirect turned the request into a plain GET
  // Once false it stays false: a redirect chain that comes back to the first origin does not get
  // the secret headers again.
  bool with_origin_headers = true;
};

struct HopResult {
  Response response;
  std::optional<std::string> redirect_url;
};

// Compares with case, as HTTP methods are case-sensitive: "post" is not "POST".
bool is_method(const std::string& method, std::initializer_list<std::string_view> names) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return method == n; });
}

bool has_header(const Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return text::iequals_ascii(h.first, name); });
}

// Makes one exchange and follows nothing. libcurl holds bare pointers to the lists, the body, the
// transfer and the CA path, so all of them must stay alive until curl_easy_perform returns.
Result<HopResult> perform(const Request& request, const Hop& hop, std::chrono::milliseconds timeout) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return fail("failed to start an HTTP request");
  CURL* c = curl.get();

  // A form wins over a body when both are set.
  const bool with_body = hop.send_body && request.body.has_value() && !request.form;
  const bool with_form = hop.send_body && request.form.has_value();
  // POST, PUT and PATCH always carry a body, empty when none was given.
  const bool with_fields = !with_form && (with_body || is_method(hop.method, {"POST", "PUT", "PATCH"}));

  SlistPtr headers(nullptr, &curl_slist_free_all);
  auto add = [&](const std::string& name, const std::string& value) {
    // "Name:" would remove the header; "Name;" sends it empty.
    return append(headers, value.empty() ? name + ";" : name + ": " + value);
  };
  // After the first failed append the rest are skipped, so a request never goes out with a header
  // missing.
  bool ok = true;
  if (hop.with_origin_headers) {
    for (const auto& [name, value] : request.origin_headers) ok = ok && add(name, value);
  }
  for (const auto& [name, value] : request.headers) ok = ok && add(name, value);
  // No body type and no 100-continue wait of the library's own.
  if (with_fields && !has_header(request.headers, "Content-Type")) ok = ok && append(headers, "Content-Type:");
  ok = ok && append(headers, "Expect:");
  if (!ok) return fail("failed to start an HTTP request");

  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(nullptr, &curl_mime_free);
  if (with_form) {
    mime.reset(curl_mime_init(c));
    if (!mime) return fail("failed to start an HTTP request");
    for (const FormPart& part : *request.form) {
      curl_mimepart* p = curl_mime_addpart(mime.get());
      if (p == nullptr) return fail("failed to start an HTTP request");
      curl_mime_name(p, part.name.c_str());
      // The explicit size lets content hold zero bytes; libcurl takes its own copy.
      curl_mime_data(p, part.content.data(), part.content.size());
      if (part.file_name) curl_mime_filename(p, part.file_name->c_str());
      if (part.content_type) curl_mime_type(p, part.content_type->c_str());
    }
  }

  SlistPtr connect_to(nullptr, &curl_slist_free_all);
  for (const auto& entry : request.connect_to) {
    if (!append(connect_to, entry)) return fail("failed to start an HTTP request");
  }

  Transfer transfer;
  transfer.max_body = request.max_body;
  if (request.body_sink) transfer.sink = &request.body_sink;
  // Zeroed so that an empty string means libcurl wrote no detail, and the generic text for the
  // code is used below.
  char error_text[CURL_ERROR_SIZE] = {};
  std::optional<std::string> ca_file = service_settings::ca_bundle();

  curl_easy_setopt(c, CURLOPT_URL, hop.url.c_str());
  if (with_form) {
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    // MIMEPOST implies POST; CUSTOMREQUEST then replaces only the method word in the request line.
    if (hop.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  } else if (with_fields) {
    // POSTFIELDS keeps the pointer without copying, so the empty body needs storage that outlives
    // this block.
    static const std::string kEmpty;
    const std::string& body = with_body ? *request.body : kEmpty;
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    if (hop.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    if (hop.method != "GET") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (request.user_agent) curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent->c_str());
  if (connect_to) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to.get());
  // Applies to every hop, so a redirect to a scheme such as ftp fails instead of being opened.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, request.https_only ? "https" : "http,https");
  if (request.no_proxy) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // redirects go through our own loop
  // Zero would mean no limit to libcurl, hence the floor of 1.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, timeout.count())));
  // Keeps libcurl from using signals for time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  if (request.connections && request.connections->get() != nullptr) {
    curl_easy_setopt(c, CURLOPT_SHARE, request.connections->get());
  } else {
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  }
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  if (ca_file) {
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &add_extra_ca);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &*ca_file);
  }

  CURLcode rc = curl_easy_perform(c);
  HopResult out;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.response.status);
  std::string message = error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(rc));
  // Hitting the cap counts as success with a shortened body. Any other error fails outright unless
  // the final headers were complete: a time-out before the status is a failure, one halfway
  // through a 200 body gives the response plus body_error.
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && transfer.capped)) {
    if (!transfer.headers_done || out.response.status == 0) return fail(message);
    out.response.body_error = transfer.sink_failed ? std::string("the body could not be stored") : message;
  }
  char* redirect = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect != nullptr) {
    out.redirect_url = std::string(redirect);
  }
  out.response.body = std::move(transfer.body);
  out.response.headers = std::move(transfer.headers);
  return out;
}

}  // namespace

namespace {

// Compared field by field, so origin_of must bring case and port into one form first.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

std::optional<Origin> origin_of(std::string_view text) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  auto host = url_part(url.get(), CURLUPART_HOST);
  auto port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{text::ascii_lower(*scheme), text::ascii_lower(*host), *port};
}

}  // namespace

// Two empty optionals would compare equal, so both must hold a value: an unreadable address
// matches nothing, and secret headers are then dropped.
bool same_origin(std::string_view a, std::string_view b) {
  auto oa = origin_of(a);
  auto ob = origin_of(b);
  return oa && ob && *oa == *ob;
}

Result<Response> http_request(const Request& request) {
  global_init();
  // Once is enough for all hops, as redirects only leave headers out and never add any.
  for (const Headers* list : {&request.origin_headers, &request.headers}) {
    for (const auto& [name, value] : *list) {
      if (auto checked = check_header(name, value); !checked) return std::unexpected(checked.error());
    }
  }
  using Clock = std::chrono::steady_clock;
  // One deadline for the whole chain: with 15000 ms and a first hop of 4000, the second gets at
  // most 11000.
  const auto deadline = Clock::now() + request.timeout;
  Hop hop{request.url, request.method};
  for (int redirects = 0;; ++redirects) {
    if (request.https_only) {
      auto origin = origin_of(hop.url);
      if (!origin || origin->scheme != "https") {
        return fail(redirects == 0 ? std::string("only https addresses are allowed")
                                   : std::string("redirect to an address without TLS refused"));
      }
    }
    // The cast rounds down, so less than a millisecond left already counts as timed out.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
      return fail(fmt::format("Operation timed out after {} milliseconds", request.timeout.count()));
    auto result = perform(request, hop, left);
    if (!result) return std::unexpected(result.error());
    long status = result->response.status;
    // A 304 answers a conditional request and is no redirect. A 3xx without a usable address is
    // returned as it is.
    if (!request.follow_redirects || !result->redirect_url || status < 300 || status > 399 || status == 304) {
      return std::move(result->response);
    }
    // With a limit of 10, ten redirects are followed and the eleventh fails; with 0 the first one
    // does.
    if (redirects >= request.max_redirects) {
      return fail(fmt::format("Maximum ({}) redirects followed", request.max_redirects));
    }
    // As browsers do: 303 always, 301 and 302 after a POST, go on with a GET
    // (a HEAD stays one) without the body.
    if (status == 303 || ((status == 301 || status == 302) && hop.method == "POST")) {
      // 307 and 308 skip this branch and repeat the method and body. send_body is never set back,
      // so a 307 after a 303 does not bring the body back.
      if (hop.method != "HEAD") hop.method = "GET";
      hop.send_body = false;
    }
    hop.url = std::move(*result->redirect_url);
    // Once away from the first origin, the secret headers stay behind.
    hop.with_origin_headers = hop.with_origin_headers && same_origin(request.url, hop.url);
  }
}

std::string status_error_text(long status) {
  return fmt::format("The requested URL returned error: {}", status);
}

}  // namespace vk::http
