#include "net/http_client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>

#include "utils/service_settings.h"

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

Result<GetResponse> http_get(const GetRequest& request) {
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return fail("failed to start an HTTP request");

  curl_slist* raw_headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    curl_slist* next = curl_slist_append(raw_headers, line.c_str());
    if (next == nullptr) {
      curl_slist_free_all(raw_headers);
      return fail("failed to start an HTTP request");
    }
    raw_headers = next;
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(raw_headers, &curl_slist_free_all);

  Transfer transfer;
  transfer.max_body = request.max_body;
  char error_text[CURL_ERROR_SIZE] = {};
  std::optional<std::string> ca_file = service_settings::ca_bundle();

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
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
  GetResponse response;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  std::string message = error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(rc));

  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && transfer.capped)) {
    if (!transfer.headers_done || response.status == 0) return fail(message);
    response.body_error = message;
  }
  response.body = std::move(transfer.body);
  return response;
}

}  // namespace vk::http
