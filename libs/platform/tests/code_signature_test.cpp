// The detached-signature stand-in for the Authenticode check: every status the trust provider
// would give, the thumbprint, the trust list and the streaming digest.

#include "murvale/platform/code_signature.h"
#include "murvale/platform/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

namespace murvale::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller hashes, signs or checks it. Opening truncates, so a second call replaces the
// old contents.
void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TEST(CodeSignatureTest, Sha256OfKnownContentsAndAMissingFile) {
    TempDir dir;
    write_text(dir.path() / "abc", "abc");
    // The standard SHA-256 test vector for "abc", so the result is held against a value from
    // outside this code, in lower-case hex.
    EXPECT_EQ(*sha256_file_hex(dir.path() / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    write_text(dir.path() / "empty", "");
    EXPECT_EQ(*sha256_file_hex(dir.path() / "empty"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Larger than one block.
    write_text(dir.path() / "big", std::string(262144 * 2 + 7, 'x'));
    // 262144 * 2 + 7 gives 524295 bytes, which leaves a short piece at the end. Only the length of
    // the result is checked: 32 digest bytes at two hex digits each.
    EXPECT_EQ(sha256_file_hex(dir.path() / "big")->size(), 64u);
    auto missing = sha256_file_hex(dir.path() / "nope");
    ASSERT_FALSE(missing);
    // rfind with position 0 can match only at index 0, so this is a starts-with test. The text
    // after the full-width colon is left open.
    EXPECT_EQ(missing.message().rfind("无法打开 " + (dir.path() / "nope").string() + "：", 0), 0u);
}

TEST(CodeSignatureTest, APrefixDigestReadsNoFurtherThanItsLimit) {
    TempDir dir;
    write_text(dir.path() / "abc", "abcdef");
    // Limit 3 over "abcdef" must hash just "abc", hence the same digest as in the test above.
    auto three = sha256_file_prefix_hex(dir.path() / "abc", 3);
    ASSERT_TRUE(three.ok()) << three.message();
    EXPECT_EQ(three->sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(three->bytes, 3u);
    // A limit beyond the end of the file is no error: 100 is asked for, and bytes reports the 6
    // that were there.
    auto whole = sha256_file_prefix_hex(dir.path() / "abc", 100);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole->bytes, 6u);
    EXPECT_EQ(whole->sha256, *sha256_file_hex(dir.path() / "abc"));
    // 8 GiB without data: only the limit is read.
    const fs::path sparse = dir.path() / "sparse";
    write_text(sparse, "");
    // truncate lengthens the empty file to 8589934592 bytes, and the added range reads as zeros.
    // The LL matters, since 8 << 30 does not fit a 32-bit int.
    ASSERT_EQ(::truncate(sparse.c_str(), 8LL << 30), 0);
    auto head = sha256_file_prefix_hex(sparse, 16);
    ASSERT_TRUE(head.ok()) << head.message();
    EXPECT_EQ(head->bytes, 16u);
    // The count constructor is needed because a string built from a literal of NULs would end at
    // the first one and be empty.
    write_text(dir.path() / "zeros", std::string(16, '\0'));
    EXPECT_EQ(head->sha256, *sha256_file_hex(dir.path() / "zeros"));
}

TEST(CodeSignatureTest, StatusesOfEverySignatureCase) {
    TempDir dir;
    const fs::path file = dir.path() / "Setup.exe";
    // One list serves both purposes: key 1 signs the files and key 9 their time stamps. Key 2,
    // used further down, is in neither role.
    const std::string trusted = testing::test_public_key_hex(1);
    // Key 9 time-stamps; key 7 is a time-stamping key nobody trusts.
    auto verifier = detached_signature_verifier({trusted, testing::test_public_key_hex(9)});
    // prepare runs after the loop has written a fresh file without a signature. It returns void
    // because ASSERT_TRUE inside it expands to a plain return, which leaves only the lambda and
    // not the test.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::int32_t status;
        bool timestamp;
    };
    // The lambdas hold file and trusted by reference and act only when the loop calls them, so
    // building the table touches no file.
    const std::vector<Case> cases = {
        {"no signature", [] {}, kTrustNoSignature, false},
        {"valid without time stamp", [&] { ASSERT_TRUE(testing::write_test_signature(file, 1, "CN=Murvale").ok()); }, 0,
         false},
        {"valid with time stamp",
         [&] { ASSERT_TRUE(testing::write_test_signature(file, 1, "CN=Murvale", testing::TestTimestamp{9}).ok()); }, 0,
         true},
        {"time stamp by an unlisted key",
         [&] { ASSERT_TRUE(testing::write_test_signature(file, 1, "CN=Murvale", testing::TestTimestamp{7}).ok()); }, 0,
         false},
        {"file changed after signing",
         [&] {
             // The order makes the case: the signature is made over the first contents, then the
             // contents change, so the digest no longer matches.
             ASSERT_TRUE(testing::write_test_signature(file, 1, "CN=Murvale").ok());
             write_text(file, "installer bytes, changed");
         },
         kTrustBadDigest, false},
        {"counter-signature that does not hold",
         [&] {
             // Compare with the unlisted time-stamping key above: that one leaves the file valid
             // and merely without a time stamp, while a broken counter-signature fails the whole
             // file.
             testing::TestTimestamp ts{9};
             ts.corrupt = true;
             ASSERT_TRUE(testing::write_test_signature(file, 1, "CN=Murvale", ts).ok());
         },
         kTrustBadDigest, false},
        {"unlisted key", [&] { ASSERT_TRUE(testing::write_test_signature(file, 2, "CN=Other").ok()); },
         kTrustUntrustedRoot, false},
        {"not JSON", [&] { write_text(fs::path(file.string() + ".sig"), "garbage"); }, kTrustBadDigest, false},
        {"an extra key",
         [&] {
             // The signature lies beside the file under its full name plus ".sig", here
             // Setup.exe.sig. Appending to the string keeps ".exe", which replace_extension would
             // drop.
             write_text(fs::path(file.string() + ".sig"),
                        R"({"subject":"a","public_key":")" + trusted + R"(","signature":")" + std::string(128, '0') +
                            R"(","x":1})");
         },
         kTrustBadDigest, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same bytes and no signature. Without this reset, "file changed
        // after signing" would pass its altered contents and its .sig on to the next case.
        write_text(file, "installer bytes");
        std::error_code ignored;
        fs::remove(fs::path(file.string() + ".sig"), ignored);
        c.prepare();
        auto report = verifier->verify_file(file);
        // A missing or bad signature is still a successful call: the verdict is in status_code. A
        // failed result is kept for targets that cannot be judged, like the folder at the end.
        ASSERT_TRUE(report.ok()) << report.message();
        EXPECT_EQ(report->status_code, c.status);
        EXPECT_EQ(report->valid, c.status == 0);
        EXPECT_EQ(report->timestamp_present, c.timestamp);
        if (c.status == 0) {
            EXPECT_EQ(report->signer_subject, std::optional<std::string>("CN=Murvale"));
            ASSERT_TRUE(report->signer_thumbprint);
            EXPECT_EQ(report->signer_thumbprint->size(), 40u);
            EXPECT_EQ(report->signer_thumbprint->find_first_not_of("0123456789abcdef"), std::string::npos);
        } else {
            // A rejected file names no signer, even where its signature carries a subject, as
            // "CN=Other" does for the unlisted key.
            EXPECT_FALSE(report->signer_subject);
            EXPECT_FALSE(report->signer_thumbprint);
        }
    }
    // The status codes as signed numbers.
    EXPECT_EQ(kTrustNoSignature, -2146762496);
    // Adding 4294967296 gives 2148098064, or 0x80096010: the top bit is set, so the value is
    // negative in the std::int32_t that carries it.
    EXPECT_EQ(kTrustBadDigest, -2146869232);
    EXPECT_EQ(kTrustUntrustedRoot, -2146762487);

    auto folder = verifier->verify_file(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.message(), "Authenticode 目标不是普通文件：" + dir.path().string());
}

// The list named by MURVALE_CODESIGN_TRUST_LIST decides which installers are trusted, so it is
// used only when nobody but this user (or root) can change it or the folder it lies in.
TEST(CodeSignatureTest, TrustListFileOnlyWhenNoOtherUserCanChangeIt) {
    const std::string signer = testing::test_public_key_hex(1), stamper = testing::test_public_key_hex(9);
    const unsigned other_uid = 4242;
    const bool root = ::geteuid() == 0;
    // The defaults describe a list that is accepted. Each refused row departs from an accepted
    // setup in one respect, so its message can be tied to that one condition.
    struct Case {
        const char* name;
        unsigned mode = 0644;
        bool other_owner = false;  // the list belongs to another user (needs root to set up)
        bool link = false;         // a link in place of the list
        unsigned folder_mode = 0700;
        bool folder_other_owner = false;
        std::uint8_t stamp_seed = 9;  // 9 is listed, 7 is not
        std::string refusal;          // empty: the list is used
        bool timestamp = true;
    };
    const std::vector<Case> cases = {
        {"private list, listed time-stamp key", 0644, false, false, 0700, false, 9, "", true},
        {"owner-only list", 0600, false, false, 0755, false, 9, "", true},
        {"time stamp by an unlisted key", 0644, false, false, 0700, false, 7, "", false},
        {"list others may write", 0666, false, false, 0700, false, 9, "受信任签名密钥清单可被其他用户写入，拒绝使用：", false},
        {"list the group may write", 0664, false, false, 0700, false, 9, "受信任签名密钥清单可被其他用户写入，拒绝使用：", false},
        {"list of another user", 0644, true, false, 0700, false, 9, "受信任签名密钥清单属于其他用户，拒绝使用：", false},
        {"a link to a private list", 0644, false, true, 0700, false, 9, "受信任签名密钥清单不能是链接，拒绝使用：", false},
        {"folder others may write", 0644, false, false, 0777, false, 9,
         "受信任签名密钥清单所在的文件夹可被其他用户写入，拒绝使用：", false},
        {"folder of another user", 0644, false, false, 0755, true, 9,
         "受信任签名密钥清单所在的文件夹属于其他用户，拒绝使用：", false},
    };
    // The value is copied into a string because the pointer from getenv may not survive the setenv
    // calls in the loop.
    const char* old_env = std::getenv(std::string(kTrustListVariable).c_str());
    const std::optional<std::string> saved = old_env ? std::optional<std::string>(old_env) : std::nullopt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.other_owner || c.folder_other_owner) && !root) {
            std::cout << "[ SKIPPED  ] " << c.name << ": changing an owner needs root\n";
            continue;
        }
        // A new directory for each row keeps owners, modes and links from carrying over.
        TempDir dir;
        const fs::path folder = dir.path() / "keys";
        fs::create_directory(folder);
        const fs::path real = folder / "real.txt";
        write_text(real, "# release keys\n" + signer + "\n" + stamper + "\n");
        // chmod sets the mode exactly, whereas a mode given at creation would be cut down by the
        // umask, and 0666 could end up as 0644.
        ASSERT_EQ(::chmod(real.c_str(), c.mode), 0);
        if (c.other_owner) ASSERT_EQ(::chown(real.c_str(), other_uid, other_uid), 0);
        fs::path list = real;
        // The link points to a file that would be accepted by itself, so the refusal must come
        // from the link and not from its target.
        if (c.link) {
            list = folder / "list.txt";
            fs::create_symlink(real, list);
        }
        // The folder gets its mode and owner last, once everything inside it has been created.
        ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
        if (c.folder_other_owner) ASSERT_EQ(::chown(folder.c_str(), other_uid, other_uid), 0);

        const fs::path installer = dir.path() / "Setup.exe";
        write_text(installer, "installer bytes");
        ASSERT_TRUE(testing::write_test_signature(installer, 1, "CN=Murvale", testing::TestTimestamp{c.stamp_seed}).ok());

        // The list is read directly as well as through the verifier, so the two outcomes can be
        // compared below.
        auto text = read_trust_list_file(list);
        ::setenv(std::string(kTrustListVariable).c_str(), list.c_str(), 1);
        auto report = system_code_signature_verifier()->verify_file(installer);
        if (c.refusal.empty()) {
            ASSERT_TRUE(text.ok()) << text.message();
            ASSERT_TRUE(report.ok()) << report.message();
            EXPECT_TRUE(report->valid);
            EXPECT_EQ(report->timestamp_present, c.timestamp);
        } else {
            ASSERT_FALSE(text.ok());
            // The message ends with the path at fault: the folder for the two folder rows,
            // otherwise the list as it was named, which for a link is list.txt and not real.txt.
            const std::string shown = (c.folder_other_owner || c.folder_mode == 0777) ? folder.string() : list.string();
            EXPECT_EQ(text.message(), c.refusal + shown);
            // Every check is refused with the reason; no installer passes on such a list.
            ASSERT_FALSE(report.ok());
            EXPECT_EQ(report.message(), text.message());
        }
    }
    // An unset variable is restored by unsetting it, since an empty value would be a different
    // state.
    if (saved) ::setenv(std::string(kTrustListVariable).c_str(), saved->c_str(), 1);
    else ::unsetenv(std::string(kTrustListVariable).c_str());
}

TEST(CodeSignatureTest, TrustListsAndTheThumbprint) {
    const std::string a = testing::test_public_key_hex(1), b = testing::test_public_key_hex(2);
    // Covers a comment line, a blank line and a comment after a key. The keys keep their order in
    // the file.
    auto list = parse_trust_list("# release keys\n" + a + "\n\n" + b + " # second\n");
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(*list, (std::vector<std::string>{a, b}));
    EXPECT_EQ(*parse_trust_list(a + ";" + b), (std::vector<std::string>{a, b}));
    EXPECT_TRUE(parse_trust_list("")->empty());
    auto bad = parse_trust_list(a + "\nnot-a-key\n");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.message(), "受信任签名密钥清单第 2 行无效");

    std::uint8_t key[32] = {};
    EXPECT_EQ(key_thumbprint(key).size(), 40u);
    // {1} sets the first byte and leaves the other 31 zero, so the two keys differ in a single
    // byte.
    std::uint8_t other[32] = {1};
    EXPECT_NE(key_thumbprint(key), key_thumbprint(other));
}

}  // namespace
}  // namespace murvale::platform
