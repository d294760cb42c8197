/*
 * Keeps all secrets as one name-to-secret map that is encoded, sealed and written as a single
 * file. Both public calls go through open_store, which finds the folder, opens the key and unseals
 * the file; get_secret then looks up one entry, while set_secret changes the map and writes the
 * whole store again. Nothing is cached between calls, so each one reads what is on disk at that
 * moment.
 */
#include "secrets/credential_store.h"

#include <spdlog/spdlog.h>

#include <cstdint>
#include <filesystem>
#include <map>

#include "utils/files.h"
#include "secrets/secret_box.h"

namespace vk::credentials {
namespace fs = std::filesystem;

namespace {

using Entries = std::map<std::string, std::string, std::less<>>;

// Inside the seal: for each entry, the name and then the secret, each as a
// 32-bit little-endian length followed by its bytes.
void put_part(std::string& out, std::string_view part) {
  // A part of 300 bytes (0x12C) gets the prefix 2C 01 00 00.
  auto n = static_cast<uint32_t>(part.size());
  for (int i = 0; i < 4; ++i) out += static_cast<char>(n >> (8 * i) & 0xFF);
  out += part;
}

std::optional<std::string_view> take_part(std::string_view& in) {
  if (in.size() < 4) return std::nullopt;
  uint32_t n = 0;
  // The step through unsigned char matters where char is signed: a byte such as 0x80 would
  // otherwise be sign-extended and set all the higher bits of n.
  for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  in.remove_prefix(4);
  // The length comes from the data, so it is checked against what is left before it is used. The
  // returned view points into the caller's buffer and is valid only as long as that is.
  if (in.size() < n) return std::nullopt;
  std::string_view part = in.substr(0, n);
  in.remove_prefix(n);
  return part;
}

std::string encode(const Entries& entries) {
  std::string out;
  for (const auto& [name, secret] : entries) {
    put_part(out, name);
    put_part(out, secret);
  }
  return out;
}

std::optional<Entries> decode(std::string_view in) {
  Entries entries;
  while (!in.empty()) {
    auto name = take_part(in);
    if (!name) return std::nullopt;
    auto secret = take_part(in);
    if (!secret) return std::nullopt;
    // The strings are copied because the views die with the unsealed text. If a name occurs twice,
    // the later secret wins.
    entries.insert_or_assign(std::string(*name), std::string(*secret));
  }
  return entries;
}

struct Store {
  fs::path path;
  secret_box::SecretBox box;
  bool exists = false;
  std::optional<Entries> entries;  // none: the file does not unseal with this key
};

// The store's file and key; the key is only made when `create_key` allows,
// so merely asking for a secret never leaves files behind.
Result<std::optional<Store>> open_store(bool create_key) {
  auto dir = secret_box::secrets_dir();
  if (!dir) return std::unexpected(dir.error());
  fs::path path = *dir / kFileName;
  std::error_code ec;
  bool exists = fs::exists(fs::symlink_status(path, ec));
  if (!exists && !create_key) return std::optional<Store>();
  auto box = secret_box::SecretBox::open(*dir / secret_box::kKeyFileName);
  if (!box) return std::unexpected(box.error());
  // A store without a file starts with an empty map, which is not the same as no map: only the
  // latter makes set_secret warn.
  Store store{path, *box, exists, Entries{}};
  if (exists) {
    auto sealed = files::read_all(path);
    if (!sealed) return std::unexpected(sealed.error());
    auto plain = store.box.unseal(*sealed);
    // A failed unseal and a malformed entry list both end as none, so callers handle them alike.
    store.entries = plain ? decode(*plain) : std::nullopt;
  }
  return std::optional<Store>(std::move(store));
}

}  // namespace

Result<std::optional<std::string>> get_secret(std::string_view name) {
  auto store = open_store(false);
  if (!store) return std::unexpected(store.error());
  if (!*store || !(*store)->entries) return std::optional<std::string>();
  const Entries& entries = *(*store)->entries;
  auto it = entries.find(name);
  if (it == entries.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

Result<void> set_secret(std::string_view name, std::string_view secret) {
  auto opened = open_store(true);
  if (!opened) return std::unexpected(opened.error());
  // Both dereferences hold: with create_key true, open_store returns either an error or a store.
  Store& store = **opened;
  if (!store.entries) {
    spdlog::warn("The credential store {} does not open with this user's key; starting it afresh",
                 store.path.string());
    store.entries.emplace();
  }
  store.entries->insert_or_assign(std::string(name), std::string(secret));
  auto sealed = store.box.seal(encode(*store.entries));
  if (!sealed) return std::unexpected(sealed.error());
  return files::write_whole(store.path, *sealed, 0600);
}

}  // namespace vk::credentials
