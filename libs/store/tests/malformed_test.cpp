// Damaged, truncated and foreign files: refused with a sentence, never crashed on, never written.

#include "store_test_util.h"

#include <gmock/gmock.h>

#include <random>

namespace murvale::store::test {
namespace {

// Feeds damaged copies of one healthy library to the store's readers and checks that they refuse
// in words and leave the folder untouched. pristine_library builds the good bytes once; a test
// damages a copy through overwrite and random_bytes and passes it to run_readers, which tries the
// preflight, the open with its loads, and the backup reader in turn and returns an Outcome.
// Offsets are page index times kPage, with indexes from 0, so kPage has to match the page size of
// the library file.
constexpr std::size_t kPage = 4096;

// A library of several hundred pages, copied byte for byte into each case.
const std::string& pristine_library() {
    // Built on the first call and shared from then on. The bytes live in memory, so the temporary
    // folder can go once the lambda returns.
    static const std::string bytes = [] {
        TempDir dir;
        const fs::path db = dir / "murvale.db";
        {
            Connection conn = open_ok(db);
            ImportPlan plan;
            for (int i = 0; i < 600; ++i) {
                // The number in the main alias and in both extra aliases keeps them unique; a
                // single collision would refuse the whole plan.
                Command c = make_command("cmd-" + std::to_string(i), "命令标题 " + std::string(40, 'x'),
                                         "C:\\Program Files\\App" + std::to_string(i) + "\\app.exe",
                                         {"extra-" + std::to_string(i), "别名" + std::to_string(i)});
                plan.additions.push_back(std::move(c));
            }
            EXPECT_TRUE(apply_import(conn, plan).ok());
            // Ids in a new library start at 1, so these are the first 50 commands.
            for (int i = 1; i <= 50; ++i) EXPECT_TRUE(record_launch(conn, i, 1000 + i).ok());
        }
        // Read after the connection has closed: closing the last connection moves the write-ahead
        // log into the main file, which then holds everything by itself.
        return read_bytes(db);
    }();
    return bytes;
}

// One of the preflight's own sentences, with the reason after its prefix.
bool is_preflight_sentence(const std::string& text) {
    for (const char* prefix : {"数据库只读预检失败：", "数据库版本读取失败：", "数据库只读校验失败：", "数据库校验失败："}) {
        const std::string p = prefix;
        // A bare prefix does not count, as the reason after it would be missing.
        if (text.starts_with(p) && text.size() > p.size()) return true;
    }
    return false;
}

// load_ok stays false when the open was refused, and a message stays empty when its step
// succeeded.
struct Outcome {
    bool preflight_ok = false, open_ok = false, load_ok = false, backup_read_ok = false;
    std::string preflight, open;
};

// Runs every reader of the store on `bytes` as murvale.db and proves the folder is left as it was.
Outcome run_readers(const std::string& bytes) {
    TempDir dir;
    const fs::path db = dir / "murvale.db";
    write_bytes(db, bytes);
    // Compared again after each reader, so a failure names the one that touched the folder.
    const auto before = folder_snapshot(dir.path());
    Outcome out;
    auto pre = preflight_database_copy(db);
    out.preflight_ok = pre.ok();
    if (!pre.ok()) out.preflight = pre.message();
    EXPECT_EQ(folder_snapshot(dir.path()), before) << "after the preflight";
    {
        // The inner scope closes the connection before the next snapshot, since an open library
        // may have side files beside it.
        auto opened = open_store(db);
        out.open_ok = opened.ok();
        if (!opened.ok()) {
            out.open = opened.message();
        } else {
            auto commands = load_commands(*opened);
            out.load_ok = commands.ok();
            if (commands.ok()) {
                // Damage that slips past the checks must still not yield a command that breaks the
                // field rules.
                for (const auto& c : *commands) EXPECT_TRUE(validate_command_fields(c).ok());
            }
            (void)load_usage(*opened);
            (void)read_outbox(*opened, 500, true);
        }
    }
    EXPECT_EQ(folder_snapshot(dir.path()), before) << "after the open";
    out.backup_read_ok = read_backup_database(db, kMaxBackupCommands).ok();
    EXPECT_EQ(folder_snapshot(dir.path()), before) << "after reading it as a backup";
    return out;
}

// Works on its own copy and keeps the length as long as the new bytes fit: two bytes at offset 16
// change bytes 16 and 17.
std::string overwrite(std::string bytes, std::size_t offset, const std::string& with) {
    bytes.replace(offset, with.size(), with);
    return bytes;
}

std::string random_bytes(std::mt19937& rng, std::size_t n) {
    std::string out(n, '\0');
    // Takes the low byte of each draw; with the fixed seeds of the tests a failing case can be
    // repeated.
    for (auto& ch : out) ch = static_cast<char>(rng() & 0xff);
    return out;
}

TEST(Malformed, NamedDamagesAreRefusedCleanly) {
    const std::string& good = pristine_library();
    // The cases below reach page index 40, which must exist for the damage to land inside the
    // file.
    ASSERT_GT(good.size(), 60 * kPage);
    std::mt19937 rng(20240611);
    struct Case {
        std::string name;
        std::string bytes;
    };
    // The half cut rounds down to whole pages, so 101 pages would become 50, while the mid-page
    // cut is meant to leave a broken last page.
    const std::vector<Case> cases = {
        {"truncated to half", good.substr(0, (good.size() / kPage / 2) * kPage)},
        {"truncated mid-page", good.substr(0, good.size() / 2 + 1234)},
        {"truncated inside the header", good.substr(0, 60)},
        {"wrong magic", overwrite(good, 0, "Not a database!\0")},
        {"page size field garbage", overwrite(good, 16, std::string("\x01\x03", 2))},
        {"schema page of random bytes", overwrite(good, kPage, random_bytes(rng, kPage))},
        {"random pages", [&] {
             std::string b = good;
             for (std::size_t page : {5u, 17u, 40u}) b = overwrite(b, page * kPage, random_bytes(rng, kPage));
             return b;
         }()},
        {"zeroed pages", overwrite(good, 8 * kPage, std::string(4 * kPage, '\0'))},
        {"text file", std::string(3 * kPage, 'm')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = run_readers(c.bytes);
        EXPECT_FALSE(o.preflight_ok);
        EXPECT_TRUE(is_preflight_sentence(o.preflight)) << o.preflight;
        // Either step may be the one that refuses; what must not happen is that both succeed.
        EXPECT_FALSE(o.open_ok && o.load_ok) << "opened and loaded a damaged library";
        if (!o.open_ok) {
            EXPECT_FALSE(o.open.empty());
        }
        EXPECT_FALSE(o.backup_read_ok);
    }
}

TEST(Malformed, RandomPageDamageNeverCrashesOrWrites) {
    const std::string& good = pristine_library();
    const std::size_t pages = good.size() / kPage;
#ifdef MURVALE_STORE_SANITIZED
    constexpr int kRounds = 25;
#else
    constexpr int kRounds = 120;
#endif
    std::mt19937 rng(7);
    int refused = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string bytes = good;
        // Page 1 keeps its header; everything after it is fair game: whole pages, runs of bytes, single bits.
        const std::size_t page = 1 + rng() % (pages - 1);
        // The three kinds of damage take turns, so 120 rounds give 40 of each.
        switch (round % 3) {
            case 0: bytes = overwrite(bytes, page * kPage, random_bytes(rng, kPage)); break;
            // The offset is at most 4031 and the run at most 64 bytes, so it ends at 4095 and
            // stays inside the page.
            case 1: bytes = overwrite(bytes, page * kPage + rng() % (kPage - 64), random_bytes(rng, 1 + rng() % 64)); break;
            // Flipping one bit is certain to change the byte.
            default: bytes[page * kPage + rng() % kPage] ^= static_cast<char>(1u << (rng() % 8)); break;
        }
        const Outcome o = run_readers(bytes);
        // A round the preflight accepts is no failure here; run_readers has already checked the
        // folder and the loaded fields.
        if (!o.preflight_ok) {
            EXPECT_TRUE(is_preflight_sentence(o.preflight)) << o.preflight;
            ++refused;
        }
    }
    // Most damage is seen by the checks; what is not is a changed byte inside a stored text.
    EXPECT_GT(refused, kRounds / 3);
}

}  // namespace
}  // namespace murvale::store::test
