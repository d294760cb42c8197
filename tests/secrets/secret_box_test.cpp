/*
 * Exercises SecretBox, which seals values with a key kept in a file, on real files in temporary
 * folders. Opening a box is the step that creates, reads, tightens or refuses the key file;
 * sealing and unsealing then use the key of the open box. Boxes opened on one path can therefore
 * read each other's values, and boxes on different paths cannot. The text forms carry the sealed
 * bytes as base64, so that codec's strictness is tested here too.
 */
#include "secrets/secret_box.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <functional>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "formats/base64.h"

namespace vk::secret_box {
namespace {
namespace fs = std::filesystem;

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits. A failed
// stat is recorded as a test failure and yields 0, because st starts zeroed.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Strict means one text per value. In "Zh==" the h is 33, binary 100001, and its last four bits
// belong to no byte, so they must be zero as in "Zg==". Likewise "Zm9=" leaves a stray bit where
// "Zm8=" has none.
TEST(Base64, EncodesAndDecodesStrictly) {
  const std::pair<std::string, std::string> pairs[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [plain, text] : pairs) {
    EXPECT_EQ(base64::encode(plain), text);
    EXPECT_EQ(base64::decode(text), plain) << text;
  }
  // Wrong length, foreign characters, padding in the middle, white space, stray low bits.
  for (std::string_view bad : {"Zg=", "Zg", "Z!==", "Zg==Zg==", "Zm9v\n", "Zh==", "Zm9=", "===="}) {
    EXPECT_FALSE(base64::decode(bad)) << bad;
  }
}

TEST(SecretBox, CreatesPrivateKeyOnFirstUseAndReopensIt) {
  test::TempDir home;
  test::ScopedEnv xdg("XDG_CONFIG_HOME", home.path().string());
  auto dir = secrets_dir();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, home / "vostel-kova");
  // Asking for the folder's path does not create it; open_user does.
  EXPECT_FALSE(fs::exists(*dir));

  auto first = SecretBox::open_user();
  ASSERT_TRUE(first) << first.error().message;
  const fs::path key_file = *dir / "secret.key";
  EXPECT_EQ(fs::file_size(key_file), 32u);
  EXPECT_EQ(mode_of(key_file), 0600u);
  EXPECT_EQ(mode_of(*dir), 0700u);
  const std::string key_bytes = test::read_file(key_file);

  auto sealed = first->seal_text("hunter2");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->find("hunter2"), std::string::npos);
  // The second box reads the key from the file: it opens what the first one sealed, and the file's
  // bytes stay the same.
  auto again = SecretBox::open_user();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->unseal_text(*sealed), "hunter2");
  EXPECT_EQ(test::read_file(key_file), key_bytes);
}

// With no XDG_CONFIG_HOME the folder is .config under HOME.
TEST(SecretBox, FallsBackToHomeConfigFolder) {
  test::TempDir home;
  test::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  test::ScopedEnv h("HOME", home.path().string());
  EXPECT_EQ(secrets_dir(), home / ".config" / "vostel-kova");
}

TEST(SecretBox, RoundTripsAnyBytesWithFreshNonces) {
  test::TempDir dir;
  // The folder k does not exist yet, so open has to make it as well as the key.
  auto box = SecretBox::open(dir / "k" / "secret.key");
  ASSERT_TRUE(box) << box.error().message;
  for (const std::string& plain : {std::string(), std::string("a\0b\xff", 4), std::string(100000, 'x')}) {
    // Equal texts sealed twice must differ, as each seal takes its own nonce, yet both must open.
    auto a = box->seal(plain);
    auto b = box->seal(plain);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(box->unseal(*a), plain);
    EXPECT_EQ(box->unseal(*b), plain);
  }
}

TEST(SecretBox, RefusesAlteredForeignAndMalformedValues) {
  test::TempDir dir;
  auto box = SecretBox::open(dir / "one.key");
  auto other = SecretBox::open(dir / "two.key");
  ASSERT_TRUE(box && other);
  auto sealed = box->seal("the secret");
  ASSERT_TRUE(sealed);
  // Every byte matters: format byte, nonce, cipher text and tag.
  for (size_t i = 0; i < sealed->size(); ++i) {
    std::string bent = *sealed;
    // Flipping the lowest bit changes the byte whatever its value, so no position is tested with
    // an unchanged copy.
    bent[i] = static_cast<char>(bent[i] ^ 0x01);
    EXPECT_FALSE(box->unseal(bent)) << "byte " << i;
  }
  EXPECT_FALSE(box->unseal(sealed->substr(0, sealed->size() - 1)));
  EXPECT_FALSE(box->unseal(*sealed + "x"));
  EXPECT_FALSE(box->unseal(""));
  EXPECT_FALSE(other->unseal(*sealed));
  EXPECT_FALSE(box->unseal_text("not base64 at all"));
  // Valid base64, but its five bytes are too few for a sealed value.
  EXPECT_FALSE(box->unseal_text(base64::encode("short")));
}

TEST(SecretBox, LeavesDamagedKeyFileAlone) {
  test::TempDir dir;
  const fs::path key_file = dir / "secret.key";
  // A file of the wrong size is reported and kept. Writing a new key over it would end any hope of
  // reading values sealed under the old one.
  test::write_file(key_file, "too short");
  auto box = SecretBox::open(key_file);
  ASSERT_FALSE(box);
  EXPECT_NE(box.error().message.find("secret.key"), std::string::npos);
  EXPECT_EQ(test::read_file(key_file), "too short");

  fs::create_directory(dir / "folder.key");
  EXPECT_FALSE(SecretBox::open(dir / "folder.key"));
}

TEST(SecretBox, RefusesAKeyFileThatIsALinkOrNotTheUsers) {
  test::TempDir dir;
  const fs::path outside = dir / "outside.key";
  // A sound key lies behind the link, so only the link itself can be the reason for refusal. Its
  // mode is loosened next, so that a chmod following the link would show.
  ASSERT_TRUE(SecretBox::open(outside));
  ::chmod(outside.c_str(), 0644);
  const std::string outside_bytes = test::read_file(outside);
  struct Case {
    std::string name;
    // Puts the odd file at the path and returns false where it cannot; the loop then skips the
    // case.
    std::function<bool(const fs::path&)> plant;
  } cases[] = {
      {"link", [&](const fs::path& p) { return ::symlink(outside.c_str(), p.c_str()) == 0; }},
      {"fifo", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
      // Only root can give a file away; elsewhere this case has nothing to plant.
      {"foreign",
       [&](const fs::path& p) {
         test::write_file(p, outside_bytes);
         return ::geteuid() == 0 && ::chown(p.c_str(), 4242, 4242) == 0;
       }},
  };
  for (const auto& c : cases) {
    const fs::path key_file = dir / (c.name + "-secret.key");
    if (!c.plant(key_file)) continue;
    // Opening a FIFO for reading normally waits for a writer. None comes here, so open has to
    // answer without waiting.
    auto box = SecretBox::open(key_file);
    ASSERT_FALSE(box) << c.name;
    EXPECT_EQ(box.error().message, key_file.string() + ": the key file is not a regular file owned by you") << c.name;
  }
  EXPECT_EQ(mode_of(outside), 0644u) << "a file behind a link keeps its mode";
  EXPECT_EQ(test::read_file(outside), outside_bytes);
}

TEST(SecretBox, TightensLooseKeyFilePermissions) {
  test::TempDir dir;
  const fs::path key_file = dir / "secret.key";
  ASSERT_TRUE(SecretBox::open(key_file));
  ::chmod(key_file.c_str(), 0644);
  // Reopening succeeds and narrows 0644 to 0600 rather than refusing the file.
  ASSERT_TRUE(SecretBox::open(key_file));
  EXPECT_EQ(mode_of(key_file), 0600u);
}

TEST(SecretBox, ConcurrentFirstUseAgreesOnOneKey) {
  test::TempDir dir;
  const fs::path key_file = dir / "cfg" / "secret.key";
  constexpr int kThreads = 8;
  // Each thread writes only its own slot, so no lock is needed. A thread that failed leaves its
  // slot empty, and the unseal after the joins then fails for it.
  std::vector<std::string> sealed(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      auto box = SecretBox::open(key_file);
      if (!box) return;
      if (auto s = box->seal("value " + std::to_string(i))) sealed[i] = *s;
    });
  }
  for (auto& t : threads) t.join();
  // This box has the key that ended up on disk. Had a thread sealed with a different key that lost
  // the race, its value would not open here.
  auto box = SecretBox::open(key_file);
  ASSERT_TRUE(box);
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(box->unseal(sealed[i]), "value " + std::to_string(i)) << i;
  // Only the key file is left behind, no temporary files.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "cfg"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace vk::secret_box
