/*
 * Runs set_secret and get_secret against real files in a temporary configuration folder. The
 * fixture points XDG_CONFIG_HOME there, so a test can read, damage or remove the store and its key
 * between calls. A lookup can end in an error, in success without a value, or in success with one,
 * and the tests keep these three apart.
 */
#include "secrets/credential_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_support.h"

namespace vk::credentials {
namespace {
namespace fs = std::filesystem;

class CredentialStore : public ::testing::Test {
 protected:
  // Declared first because xdg and dir are initialised from it.
  test::TempDir home;
  test::ScopedEnv xdg{"XDG_CONFIG_HOME", home.path().string()};
  fs::path dir = home / "vostel-kova";
};

TEST_F(CredentialStore, AskingAnEmptyStoreCreatesNothing) {
  auto r = get_secret("replay_upload.api_key");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_FALSE(*r);
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(CredentialStore, KeepsNamedSecretsEncryptedAndPrivate) {
  ASSERT_TRUE(set_secret("replay_upload.api_key", "k-123-secret"));
  // The length 7 counts the NUL in the middle; without it the string would end after "bin".
  ASSERT_TRUE(set_secret("other", std::string("bin\0ary", 7)));
  ASSERT_TRUE(set_secret("replay_upload.api_key", "k-456-secret"));

  EXPECT_EQ(get_secret("replay_upload.api_key").value(), "k-456-secret");
  EXPECT_EQ(get_secret("other").value(), std::string("bin\0ary", 7));
  EXPECT_EQ(get_secret("missing").value(), std::nullopt);

  const std::string file = test::read_file(dir / "credentials");
  EXPECT_EQ(file.find("secret"), std::string::npos);
  EXPECT_EQ(file.find("replay_upload"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "credentials").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(CredentialStore, StoreUnderAnotherKeyReadsEmptyAndStartsAfresh) {
  ASSERT_TRUE(set_secret("a", "first-secret"));
  ASSERT_TRUE(set_secret("b", "second-secret"));
  fs::remove(dir / "secret.key");  // as if the store came from another account

  // A missing key makes the old store read as empty, not as an error.
  EXPECT_EQ(get_secret("a").value(), std::nullopt);
  test::LogCapture log;
  ASSERT_TRUE(set_secret("b", "third-secret"));
  EXPECT_EQ(log.messages("warning").size(), 1u);
  for (const char* value : {"first-secret", "second-secret", "third-secret"}) EXPECT_FALSE(log.contains(value));
  EXPECT_EQ(get_secret("b").value(), "third-secret");
  // The old entries are not carried over: only what was set under the new key is there.
  EXPECT_EQ(get_secret("a").value(), std::nullopt);
}

TEST_F(CredentialStore, UnreadableKeyFailsWithoutTouchingTheStore) {
  ASSERT_TRUE(set_secret("a", "kept-secret"));
  const std::string before = test::read_file(dir / "credentials");
  const std::string key = test::read_file(dir / "secret.key");
  // Seven bytes cannot be a key. Unlike a missing key, a damaged one is an error for reads and
  // writes alike.
  test::write_file(dir / "secret.key", "damaged");

  auto got = get_secret("a");
  ASSERT_FALSE(got);
  auto set = set_secret("a", "new-secret");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().message.find("new-secret"), std::string::npos);
  EXPECT_EQ(test::read_file(dir / "credentials"), before);

  // With the right key back the old value opens, so the refused write replaced nothing.
  test::write_file(dir / "secret.key", key);
  EXPECT_EQ(get_secret("a").value(), "kept-secret");
}

}  // namespace
}  // namespace vk::credentials
