// The per-user data protection that stands in for DPAPI.

#include "test_support.h"

#include "murvale/platform/protected_data.h"

#include <sys/stat.h>

#include <thread>

namespace murvale::platform {
namespace {

using gateway::testing::TempDir;

// The span borrows the text, which suits the string literals passed here because they live as long
// as the program.
std::span<const unsigned char> b(std::string_view s) { return as_bytes(s); }

TEST(ProtectedData, SealsForTheSameEntropyOnly) {
    TempDir dir;
    auto p = open_user_data_protection(dir.path() / "keys");
    auto blob = p->protect(b("secret bytes"), b("label-install-1"));
    ASSERT_TRUE(blob.ok()) << blob.message();
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(blob->data()), blob->size()).find("secret"), std::string_view::npos);

    auto plain = p->unprotect(*blob, b("label-install-1"));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(as_text(*plain), "secret bytes");
    // The entropy differs only in its last character here, and is missing altogether in the next
    // check.
    EXPECT_FALSE(p->unprotect(*blob, b("label-install-2")).has_value());
    EXPECT_FALSE(p->unprotect(*blob, {}).has_value());

    // One bit is flipped in each byte in turn, so damage must be noticed wherever it sits in the
    // blob.
    for (std::size_t i = 0; i < blob->size(); ++i) {
        auto tampered = *blob;
        tampered[i] ^= 0x80;
        EXPECT_FALSE(p->unprotect(tampered, b("label-install-1")).has_value()) << i;
    }
    // A blob one byte short and an empty one must both come back as no value.
    EXPECT_FALSE(p->unprotect(std::vector<unsigned char>(blob->begin(), blob->end() - 1), b("label-install-1")).has_value());
    EXPECT_FALSE(p->unprotect({}, b("label-install-1")).has_value());
}

TEST(ProtectedData, KeepsItsKeyPrivateAndMakesItOnlyWhenSealing) {
    TempDir dir;
    // Neither parent folder exists yet, so the first seal has to create the whole chain.
    const auto keys = dir.path() / "a" / "b" / "keys";
    auto p = open_user_data_protection(keys);
    // Unsealing never creates a key.
    EXPECT_FALSE(p->unprotect(std::vector<unsigned char>(64, 1), b("e")).has_value());
    EXPECT_FALSE(std::filesystem::exists(keys));

    ASSERT_TRUE(p->protect(b("x"), b("e")).ok());
    struct stat st {};
    ASSERT_EQ(::stat(keys.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the folder is open to its
    // owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((keys / kUserKeyFileName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(keys), std::filesystem::directory_iterator()), 1);
}

TEST(ProtectedData, AnotherUsersKeyIsAnotherKey) {
    TempDir dir;
    auto mine = open_user_data_protection(dir.path() / "mine");
    auto theirs = open_user_data_protection(dir.path() / "theirs");
    auto blob = mine->protect(b("x"), b("e"));
    ASSERT_TRUE(blob.ok());
    // Sealing here gives the second folder a key of its own. Without it the next check would pass
    // merely because no key exists.
    ASSERT_TRUE(theirs->protect(b("y"), b("e")).ok());
    EXPECT_FALSE(theirs->unprotect(*blob, b("e")).has_value());
    EXPECT_TRUE(mine->unprotect(*blob, b("e")).has_value());
}

// Each step spoils one thing and then restores it, so a refusal can be put down to that step
// alone. The successful unseal after the first restore shows the blob itself is still good.
TEST(ProtectedData, RefusesKeyFilesOthersCouldReadOrThatBelongToSomeoneElse) {
    TempDir dir;
    const auto keys = dir.path() / "keys";
    auto p = open_user_data_protection(keys);
    auto blob = p->protect(b("x"), b("e"));
    ASSERT_TRUE(blob.ok());
    const auto key_file = keys / kUserKeyFileName;

    ASSERT_EQ(::chmod(key_file.c_str(), 0640), 0);
    EXPECT_FALSE(p->unprotect(*blob, b("e")).has_value());
    EXPECT_FALSE(p->protect(b("x"), b("e")).ok());  // and it is never replaced
    ASSERT_EQ(::chmod(key_file.c_str(), 0600), 0);
    EXPECT_TRUE(p->unprotect(*blob, b("e")).has_value());

    // The folder's mode counts as well: the key file is back at 0600 here, yet unsealing is
    // refused.
    ASSERT_EQ(::chmod(keys.c_str(), 0777), 0);
    EXPECT_FALSE(p->unprotect(*blob, b("e")).has_value());
    ASSERT_EQ(::chmod(keys.c_str(), 0700), 0);

    // A key file swapped for a link is not followed.
    const auto moved = dir.path() / "elsewhere.key";
    // The link leads to the genuine key with its proper mode, so only the link itself can be the
    // reason for refusal.
    std::filesystem::rename(key_file, moved);
    std::filesystem::create_symlink(moved, key_file);
    EXPECT_FALSE(p->unprotect(*blob, b("e")).has_value());
    std::filesystem::remove(key_file);
    std::filesystem::rename(moved, key_file);

    // Skipping ends the test at this point, but the checks above have already run for ordinary
    // users.
    if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
    ASSERT_EQ(::chown(key_file.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(p->unprotect(*blob, b("e")).has_value());
    EXPECT_FALSE(p->protect(b("x"), b("e")).ok());
}

TEST(ProtectedData, ProcessesStartingTogetherAgreeOnOneKey) {
    TempDir dir;
    const auto keys = dir.path() / "keys";
    std::vector<std::vector<unsigned char>> blobs(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        // Every thread opens its own protection object on the same missing folder and writes only
        // its own slot, so the vector needs no lock. A failed seal leaves the slot empty, which is
        // caught after the join.
        threads.emplace_back([&, i] {
            auto r = open_user_data_protection(keys)->protect(b("shared"), b("e"));
            if (r) blobs[i] = *r;
        });
    }
    for (auto& t : threads) t.join();
    // A thread that sealed with a key that lost the race would leave a blob this fresh reader
    // cannot open.
    auto reader = open_user_data_protection(keys);
    for (const auto& blob : blobs) {
        ASSERT_FALSE(blob.empty());
        EXPECT_TRUE(reader->unprotect(blob, b("e")).has_value());
    }
}

TEST(ProtectedData, DefaultFolderFollowsXdgConfigHome) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // The value is copied before setenv runs, because the pointer from getenv may not stay valid
    // after the environment changes.
    const std::string keep = saved != nullptr ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/murvale-xdg-test", 1);
    auto d = default_protection_key_dir();
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(*d, std::filesystem::path("/tmp/murvale-xdg-test/murvale/protected-data"));
    // A relative value is ignored, as the XDG rules say.
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    d = default_protection_key_dir();
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d->filename(), "protected-data");
    EXPECT_NE(d->string().find("/.config/murvale/"), std::string::npos);
    // The environment belongs to the whole process, so later tests must find it as it was,
    // including the case where the variable was not set.
    if (saved != nullptr) ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace murvale::platform
