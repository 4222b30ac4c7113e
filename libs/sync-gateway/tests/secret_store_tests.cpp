/*
 * Checks how the session and the master key become protected files, how they are read back and
 * what callers are told when that fails. A write runs a hook, seals the bytes and puts them in
 * place through a temporary file; a load reports a missing file as an empty success and one that
 * cannot be opened as key_unavailable. The store tests use a fake protector that records its calls
 * and fails on demand, while the last test puts the real protector over a key folder of its own.
 */
#include "test_support.h"

#include "murvale/platform/protected_data.h"
#include "murvale/sync_gateway/build_settings.h"

#include <sys/stat.h>

namespace murvale::gateway {
namespace {

using testing::FakeProtector;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// The token holds quotes and a three-byte UTF-8 character, so each round trip also tests escaping
// and raw bytes.
SyncSession session_of(std::string account = "acct-1") {
    return SyncSession{"me@example.com", std::move(account), SecureString("tok-\"quoted\"-\xE4\xB8\xAD-0123456789"),
                       std::nullopt, false};
}

struct FakeStore {
    TempDir dir;
    std::shared_ptr<FakeProtector> protector = std::make_shared<FakeProtector>();
    // The initialiser uses the folder and the protector, so both must be declared above the store.
    // The two folder levels do not exist yet and are left for the store to create.
    SecretStore store{dir.path() / "data" / "sync", std::string(kMasterKeyFileName), std::string(kSessionFileName), protector};
    std::filesystem::path file(std::string_view name) const { return store.path_of(name); }
};

TEST(SessionRecord, IsCompactSortedJsonWithNullForAMissingDevice) {
    SyncSession s = session_of();
    SecureString text = session_json(s);
    // Keys come in alphabetical order without spaces. Quotes are escaped, but the non-ASCII
    // character stays as its raw bytes.
    EXPECT_EQ(std::string_view(text.data(), text.size()),
              "{\"accountId\":\"acct-1\",\"deviceId\":null,\"email\":\"me@example.com\",\"hasKeyEnvelope\":false,"
              "\"token\":\"tok-\\\"quoted\\\"-\xE4\xB8\xAD-0123456789\"}");
    auto back = parse_session_json(std::string_view(text.data(), text.size()));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, s);

    // The second round trip fills the two fields that were at their defaults in the first.
    s.device_id = "dev";
    s.has_key_envelope = true;
    text = session_json(s);
    back = parse_session_json(std::string_view(text.data(), text.size()));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, s);
}

TEST(SessionRecord, ReadingIsLenientExceptForTheThreeTexts) {
    struct Case {
        const char* json;
        bool usable;
        std::optional<std::string> device;
        bool envelope;
    };
    // Email, account id and token must be strings, and an empty token is refused too. The other
    // fields fall back when their type is wrong: a device id of 7 reads as none, and "true" in
    // quotes reads as false. Unknown fields are ignored.
    const Case cases[] = {
        {"{\"email\":\"e\",\"accountId\":\"a\",\"token\":\"t\"}", true, std::nullopt, false},
        {"{\"email\":\"e\",\"accountId\":\"a\",\"token\":\"t\",\"deviceId\":7,\"hasKeyEnvelope\":\"true\"}", true, std::nullopt, false},
        {"{\"email\":\"e\",\"accountId\":\"a\",\"token\":\"t\",\"deviceId\":\"d\",\"hasKeyEnvelope\":true,\"x\":1}", true, "d", true},
        {"{\"email\":\"e\",\"accountId\":\"a\",\"token\":\"\"}", false, std::nullopt, false},
        {"{\"email\":\"e\",\"accountId\":\"a\"}", false, std::nullopt, false},
        {"{\"email\":\"e\",\"accountId\":1,\"token\":\"t\"}", false, std::nullopt, false},
        {"{\"email\":null,\"accountId\":\"a\",\"token\":\"t\"}", false, std::nullopt, false},
        {"[\"e\",\"a\",\"t\"]", false, std::nullopt, false},
        {"not json", false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto s = parse_session_json(c.json);
        ASSERT_EQ(s.has_value(), c.usable) << c.json;
        if (s) {
            EXPECT_EQ(s->device_id, c.device) << c.json;
            EXPECT_EQ(s->has_key_envelope, c.envelope) << c.json;
        }
    }
}

TEST(SecretStore, WritesThroughATemporaryFileAndReadsBack) {
    FakeStore f;
    // A stale temporary file from an interrupted write is simply overwritten.
    std::filesystem::create_directories(f.store.dir());
    write_bytes(f.file("session.dpapi.tmp"), "stale stale stale stale stale");
    ASSERT_TRUE(f.store.write_session_file(session_of()).ok());
    EXPECT_FALSE(std::filesystem::exists(f.file("session.dpapi.tmp")));
    // The hook comes before sealing, and the second hook only once the new file is in place.
    EXPECT_EQ(f.protector->calls, (std::vector<std::string>{"before_write", "protect", "after_replace"}));
    struct stat st {};
    ASSERT_EQ(::stat(f.file(kSessionFileName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto loaded = f.store.load_session();
    ASSERT_TRUE(loaded.ok());
    ASSERT_TRUE(loaded->has_value());
    // The outer layer tells whether reading worked and the inner one whether a session was stored,
    // hence the double dereference.
    EXPECT_EQ(**loaded, session_of());
}

TEST(SecretStore, CreatesTheFolderAndItsParentsOnlyWhenWriting) {
    FakeStore f;
    // With no folder at all, loading succeeds with nothing and deleting succeeds too, so callers
    // need not check for files first.
    auto none = f.store.load_session();
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    EXPECT_TRUE(f.store.delete_secret_files().ok());
    // Looking at the upper folder shows that neither level was created.
    EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "data"));

    cloud::MasterKey key;
    ASSERT_TRUE(f.store.write_master_key(key, "acct").ok());
    EXPECT_TRUE(std::filesystem::is_directory(f.store.dir()));
}

TEST(SecretStore, UnusableFilesReadAsKeyUnavailable) {
    FakeStore f;
    ASSERT_TRUE(f.store.write_session_file(session_of()).ok());
    cloud::MasterKey key;
    // One byte that is not the default lets the later check tell the stored key from a fresh one.
    key.data()[5] = 9;
    ASSERT_TRUE(f.store.write_master_key(key, "acct-1").ok());

    // Any other kind of failure returns its message, so a mismatch shows the real reason in the
    // test output.
    const auto kind_of = [](const auto& r) { return r.ok() ? std::string("ok") : r.error().kind == SecretStoreError::Kind::key_unavailable ? std::string("unavailable") : r.error().message; };

    // The master key opens only for the account it was stored for.
    auto k = f.store.load_master_key("acct-1");
    ASSERT_TRUE(k.ok() && k->has_value());
    EXPECT_EQ((*k)->data()[5], 9);
    EXPECT_EQ(kind_of(f.store.load_master_key("acct-2")), "unavailable");

    // A wrong length, a truncated file and a damaged one.
    for (std::size_t n : {31u, 33u}) {
        // These are sealed properly for the right account, one byte below and one above 32, so the
        // length alone makes them unusable.
        ASSERT_TRUE(f.store.write_secret_file(kMasterKeyFileName, std::vector<unsigned char>(n, 1), std::string_view("acct-1")).ok());
        EXPECT_EQ(kind_of(f.store.load_master_key("acct-1")), "unavailable") << n;
    }
    // The good file is kept so that it can be put back for the last check.
    const std::string full = read_bytes(f.file(kSessionFileName));
    write_bytes(f.file(kSessionFileName), full.substr(0, 3));
    EXPECT_EQ(kind_of(f.store.load_session()), "unavailable");
    write_bytes(f.file(kSessionFileName), "");
    EXPECT_EQ(kind_of(f.store.load_session()), "unavailable");
    // This is 2 MiB of filler, far larger than a real session file.
    write_bytes(f.file(kSessionFileName), std::string(2 << 20, 'F'));
    EXPECT_EQ(kind_of(f.store.load_session()), "unavailable");

    f.protector->fail_unprotect = true;
    // The file is whole again, so only the protector's refusal can make this load fail.
    write_bytes(f.file(kSessionFileName), full);
    EXPECT_EQ(kind_of(f.store.load_session()), "unavailable");
}

TEST(SecretStore, FailuresCarryTheirSentenceAndReason) {
    {
        FakeStore f;
        f.protector->fail_protect = true;
        auto st = f.store.write_session_file(session_of());
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().message, "无法加密保存同步密钥");
        // Sealing fails before anything reaches the target, so no session file appears.
        EXPECT_FALSE(std::filesystem::exists(f.file(kSessionFileName)));
    }
    {
        FakeStore f;
        f.protector->fail_before_write = "hook refused";
        EXPECT_EQ(f.store.write_session_file(session_of()).error().message, "hook refused");
        // The hook's own text is passed on, and sealing is never reached.
        EXPECT_EQ(f.protector->calls, (std::vector<std::string>{"before_write"}));
    }
    {
        FakeStore f;
        std::filesystem::create_directories(f.dir.path() / "data");
        write_bytes(f.dir.path() / "data" / "sync", "a file where the folder belongs");
        EXPECT_EQ(f.store.write_session_file(session_of()).error().message, "无法创建同步密钥目录（not a directory）");
    }
    {
        FakeStore f;
        ASSERT_TRUE(f.store.write_session_file(session_of()).ok());
        // The replace fails when the target is a folder; the temporary file is removed.
        std::filesystem::remove(f.file(kMasterKeyFileName));
        // A folder with something in it now holds the key file's place, which also blocks the
        // delete and the read further down.
        std::filesystem::create_directories(f.file(kMasterKeyFileName) / "inner");
        cloud::MasterKey key;
        auto st = f.store.write_master_key(key, "a");
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().message, "无法保存同步密钥（is a directory）");
        EXPECT_FALSE(std::filesystem::exists(f.file("master-key.dpapi.tmp")));
        // A folder cannot be deleted as a file either.
        EXPECT_EQ(f.store.delete_secret_file(kMasterKeyFileName).error().message, "无法删除同步密钥（is a directory）");
        auto read = f.store.read_secret_file(kMasterKeyFileName);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().message, "无法读取同步密钥（is a directory）");
        // The session file goes first, and a failure there keeps the key file.
        std::filesystem::remove_all(f.file(kMasterKeyFileName));
        ASSERT_TRUE(f.store.write_master_key(key, "a").ok());
        std::filesystem::remove(f.file(kSessionFileName));
        // The session file's place is now blocked while the key file is good, so the delete fails
        // at its first step.
        std::filesystem::create_directories(f.file(kSessionFileName) / "inner");
        EXPECT_FALSE(f.store.delete_secret_files().ok());
        EXPECT_TRUE(std::filesystem::exists(f.file(kMasterKeyFileName)));
    }
    // Root is not held back by permission bits, so the read-only folder would not stop the write
    // there.
    if (::geteuid() != 0) {
        FakeStore f;
        ASSERT_TRUE(f.store.write_session_file(session_of()).ok());
        ASSERT_EQ(::chmod(f.store.dir().c_str(), 0500), 0);
        EXPECT_EQ(f.store.write_session_file(session_of()).error().message, "无法保存同步密钥（permission denied）");
        // Write permission is given back so that the files inside can be deleted afterwards.
        ASSERT_EQ(::chmod(f.store.dir().c_str(), 0700), 0);
    }
}

TEST(SecretStore, ErrorsMapToLockedOrProtocol) {
    // A key that cannot be used is something the user can mend by entering the password, so it
    // maps to "locked"; other failures keep their sentence under "protocol".
    auto locked = map_secret_store_error(SecretStoreError::key_unavailable());
    EXPECT_EQ(locked.code, "locked");
    EXPECT_EQ(locked.message, "需要输入加密密码或恢复密钥才能继续");
    EXPECT_TRUE(locked.details.is_null());
    auto failure = map_secret_store_error(SecretStoreError::failure("无法保存同步密钥（other error）"));
    EXPECT_EQ(failure.code, "protocol");
    EXPECT_EQ(failure.message, "无法保存同步密钥（other error）");
    EXPECT_EQ(io_reason(ENOENT), "entity not found");
    EXPECT_EQ(io_reason(EACCES), "permission denied");
    EXPECT_EQ(io_reason(ENOSPC), "no storage space");
    // An error number without a phrase of its own gets the general one.
    EXPECT_EQ(io_reason(12345), "other error");
}

TEST(DpapiProtector, EntropyIsTheLabelTheInstallationIdAndTheBinding) {
    TempDir dir;
    std::shared_ptr<platform::DataProtection> protection = platform::open_user_data_protection(dir.path() / "k");
    DpapiProtector one("install-1", protection);
    DpapiProtector two("install-2", protection);
    EXPECT_EQ(one.entropy(std::nullopt), std::string(build::kSecretEntropyLabel) + "install-1");
    // A binding is added after a bar, so the same installation has different entropy for each
    // account.
    EXPECT_EQ(one.entropy(std::string_view("acct")), std::string(build::kSecretEntropyLabel) + "install-1|acct");

    auto blob = one.dpapi_protect(platform::as_bytes("x"), std::nullopt);
    ASSERT_TRUE(blob.ok());
    EXPECT_TRUE(one.dpapi_unprotect(*blob, std::nullopt).has_value());
    EXPECT_FALSE(two.dpapi_unprotect(*blob, std::nullopt).has_value());
    // An empty binding is not the same as none: it still adds the bar, so the entropy differs and
    // the blob stays shut.
    EXPECT_FALSE(one.dpapi_unprotect(*blob, std::string_view("")).has_value());

    // Without a backend nothing is sealed and nothing opens.
    DpapiProtector none("install-1", nullptr);
    EXPECT_FALSE(none.dpapi_protect(platform::as_bytes("x"), std::nullopt).ok());
    EXPECT_FALSE(none.dpapi_unprotect(*blob, std::nullopt).has_value());
}

}  // namespace
}  // namespace murvale::gateway
