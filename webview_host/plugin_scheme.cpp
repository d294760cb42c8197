/*
 * Answers the web view's requests for plugin files from disk. The host part of the address picks a
 * folder from the map, the path is resolved to a regular file inside that folder, and the file's
 * bytes go back with a type chosen by extension. A request that fails at any of these steps is
 * finished with an error instead, so the page is not left waiting.
 */
#include "plugin_scheme.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vk::webview_host {
namespace {

// A page's file is read whole; nothing a plugin ships needs more.
constexpr std::uintmax_t kMaxFileBytes = 64u << 20;

// WebKit takes its own copy of the error, so it is freed here.
void answer_error(WebKitURISchemeRequest* request, int code, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Compares whole path components, so /p/ab is not inside /p/a. The folder itself does not count as
// inside. Both paths must already be canonical.
bool inside(const std::filesystem::path& folder, const std::filesystem::path& file) {
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  return f == folder.end() && p != file.end();
}

}  // namespace

std::optional<std::filesystem::path> file_in_folder(const std::filesystem::path& folder, std::string_view url_path) {
  gchar* decoded = g_uri_unescape_string(std::string(url_path).c_str(), nullptr);
  if (!decoded) return std::nullopt;  // an encoded NUL or a broken escape
  std::string rel(decoded);
  g_free(decoded);
  // Joining an absolute path would replace the root altogether, so leading slashes go. A path of
  // slashes alone is erased whole and refused below.
  rel.erase(0, rel.find_first_not_of('/'));
  if (rel.empty()) return std::nullopt;
  std::error_code ec;
  std::filesystem::path root = std::filesystem::canonical(folder, ec);
  if (ec) return std::nullopt;
  // Canonical resolves ".." and symbolic links before the check: with folder /p/a, the path
  // /../b/x becomes /p/b/x and is refused. A file that does not exist gives an error here.
  std::filesystem::path file = std::filesystem::canonical(root / rel, ec);
  if (ec || !inside(root, file) || !std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

const char* content_type_of(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  // Lower-casing makes ".PNG" match ".png". The unsigned char matters, as tolower is undefined for
  // negative values.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::map<std::string, const char*> kTypes = {
      {".html", "text/html"},        {".htm", "text/html"},   {".js", "text/javascript"},
      {".mjs", "text/javascript"},   {".css", "text/css"},    {".json", "application/json"},
      {".png", "image/png"},         {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},         {".webp", "image/webp"}, {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},      {".bmp", "image/bmp"},   {".woff", "font/woff"},
      {".woff2", "font/woff2"},      {".ttf", "font/ttf"},    {".otf", "font/otf"},
      {".mp3", "audio/mpeg"},        {".ogg", "audio/ogg"},   {".wav", "audio/wav"},
      {".mp4", "video/mp4"},         {".webm", "video/webm"}, {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  };
  auto it = kTypes.find(ext);
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

void serve_plugin_request(WebKitURISchemeRequest* request,
                          const std::map<std::string, std::filesystem::path>& folders) {
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  // Escapes are kept at this step, so file_in_folder decodes the path just once and "%2541" ends
  // as "%41", not "A". The query is not part of the path.
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) return answer_error(request, G_IO_ERROR_INVALID_ARGUMENT, "bad address");
  std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  std::string path = g_uri_get_path(parsed) ? g_uri_get_path(parsed) : "";
  g_uri_unref(parsed);

  auto folder = folders.find(host);
  if (folder == folders.end()) return answer_error(request, G_IO_ERROR_NOT_FOUND, "no such plugin");
  auto file = file_in_folder(folder->second, path);
  std::error_code ec;
  // A file of exactly 67108864 bytes is still served. A missing file and one too large get the
  // same answer.
  if (!file || std::filesystem::file_size(*file, ec) > kMaxFileBytes || ec) {
    return answer_error(request, G_IO_ERROR_NOT_FOUND, "not found");
  }
  std::ifstream in(*file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A failed open sets the fail bit without end of file and is reported here; an empty file passes
  // and is served with zero length.
  if (!in && !in.eof()) return answer_error(request, G_IO_ERROR_FAILED, "unreadable");
  // The bytes are copied because WebKit reads the stream after this function has returned and the
  // string is gone.
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(bytes.size()), content_type_of(*file));
  g_object_unref(stream);
  g_bytes_unref(data);
}

}  // namespace vk::webview_host
