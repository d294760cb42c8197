#include "net/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "utils/service_settings.h"
#include "utils/text.h"

namespace vk::http {

namespace {

struct Transfer {
  size_t max_body = 0;
  std::string body;
  bool capped = false;
  bool final_status = false;
  bool headers_done = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  size_t room = t->max_body - t->body.size();
  if (n > room) {
    t->body.append(data, room);
    t->capped = true;
    return 0;  // stops the transfer: the rest is never read
  }
  t->body.append(data, n);
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // Each response of a redirect chain, and each interim 1xx, starts anew; only
  // the blank line after a final status ends the headers.
  if (line.starts_with("HTTP/")) {
    t->headers_done = false;
    size_t space = line.find(' ');
    t->final_status = space != std::string_view::npos && space + 1 < line.size() && line[space + 1] != '1';
  } else if (line == "\r\n" || line == "\n") {
    t->headers_done = t->final_status;
  }
  return size * count;
}

CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
  const auto* path = static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  // The system's authorities stay trusted; the file only adds to them.
  if (store == nullptr || X509_STORE_load_file(store, path->c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One exchange: a single URL, redirects followed by the library only when asked.
struct Exchange {
  std::string url;
  std::string method;
  const std::optional<std::string>* body = nullptr;
  Headers headers;
  std::chrono::milliseconds timeout{};
  bool follow = false;
};

struct Outcome {
  CURLcode rc = CURLE_OK;
  std::string message;
  long status = 0;
  std::optional<std::string> redirect_url;
  Transfer transfer;
};

Result<Outcome> perform(const Exchange& ex, size_t max_body) {
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return fail("failed to start an HTTP request");

  curl_slist* raw_headers = nullptr;
  for (const auto& [name, value] : ex.headers) {
    std::string line = name + ": " + value;
    curl_slist* next = curl_slist_append(raw_headers, line.c_str());
    if (next == nullptr) {
      curl_slist_free_all(raw_headers);
      return fail("failed to start an HTTP request");
    }
    raw_headers = next;
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(raw_headers, &curl_slist_free_all);

  Outcome out;
  out.transfer.max_body = max_body;
  char error_text[CURL_ERROR_SIZE] = {};
  std::optional<std::string> ca_file = service_settings::ca_bundle();

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, ex.url.c_str());
  if (ex.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, ex.method.c_str());
  }
  if (ex.body != nullptr && ex.body->has_value()) {
    const std::string& body = **ex.body;
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, ex.follow ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, ex.timeout.count())));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &out.transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &out.transfer);
  if (ca_file) {
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &add_extra_ca);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &*ca_file);
  }

  out.rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  char* location = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
    out.redirect_url = std::string(location);
  }
  out.message = error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(out.rc));
  return out;
}

Result<GetResponse> finish(Outcome&& out) {
  GetResponse response;
  response.status = out.status;
  if (out.rc != CURLE_OK && !(out.rc == CURLE_WRITE_ERROR && out.transfer.capped)) {
    if (!out.transfer.headers_done || response.status == 0) return fail(out.message);
    response.body_error = out.message;
  }
  response.body = std::move(out.transfer.body);
  return response;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(std::string_view text) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  auto host = url_part(url.get(), CURLUPART_HOST);
  auto port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{text::ascii_lower(*scheme), text::ascii_lower(*host), *port};
}

// Follows redirects one by one, so the origin-bound headers can be left
// behind when a redirect leaves the first URL's scheme, host and port (the
// transfer library would forward every custom header to any host).
Result<GetResponse> perform_with_origin_headers(const GetRequest& request) {
  auto deadline = std::chrono::steady_clock::now() + request.timeout;
  Exchange ex;
  ex.url = request.url;
  ex.method = request.method;
  std::optional<std::string> body = request.body;
  ex.body = &body;
  bool keep_origin_headers = true;
  for (int hop = 0;; ++hop) {
    ex.headers = keep_origin_headers ? request.origin_headers : Headers{};
    ex.headers.insert(ex.headers.end(), request.headers.begin(), request.headers.end());
    ex.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (ex.timeout.count() <= 0)
      return fail("Operation timed out after " + std::to_string(request.timeout.count()) + " milliseconds");
    auto out = perform(ex, request.max_body);
    if (!out) return std::unexpected(out.error());
    bool follow = request.follow_redirects && out->rc == CURLE_OK && is_redirect(out->status) && out->redirect_url;
    if (!follow) return finish(std::move(*out));
    if (hop >= 10) return fail("Maximum (10) redirects followed");
    if (keep_origin_headers && !same_origin(request.url, *out->redirect_url)) keep_origin_headers = false;
    // As browsers do: 303 always, 301 and 302 after a POST, go on with a GET without the body.
    if (out->status == 303 || ((out->status == 301 || out->status == 302) && ex.method == "POST")) {
      if (ex.method != "HEAD") ex.method = "GET";
      body.reset();
    }
    ex.url = *out->redirect_url;
  }
}

}  // namespace

bool same_origin(std::string_view a, std::string_view b) {
  auto oa = origin_of(a);
  auto ob = origin_of(b);
  return oa && ob && *oa == *ob;
}

Result<GetResponse> http_get(const GetRequest& request) {
  if (!request.origin_headers.empty()) return perform_with_origin_headers(request);
  Exchange ex;
  ex.url = request.url;
  ex.method = request.method;
  ex.body = &request.body;
  ex.headers = request.headers;
  ex.timeout = request.timeout;
  ex.follow = request.follow_redirects;
  auto out = perform(ex, request.max_body);
  if (!out) return std::unexpected(out.error());
  return finish(std::move(*out));
}

std::string status_error_text(long status) {
  return fmt::format("The requested URL returned error: {}", status);
}

}  // namespace vk::http
