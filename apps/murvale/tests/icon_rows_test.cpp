// The manager's list model: icons looked up only for rows that are read, changes reported once.
#include "services/icon_rows.h"

#include "launcher_test_support.h"
#include "murvale/core/command_rules.h"
#include "services/icon_cache.h"
#include "services/launcher_row.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace murvale::app {
namespace {

using testing::spin_until;

// Answers icon lookups for the cache without touching the system: each kind key but one gets the
// same flat picture, and each request is counted. The counter is atomic so a test can read it
// while a lookup runs on another thread.
class CountingSource final : public IconSource {
public:
    bool drive_is_fixed(std::string_view) override { return false; }
    std::optional<IconPixels> file_icon(const std::string&) override { return std::nullopt; }
    std::optional<IconPixels> kind_icon(const std::string& key) override {
        asked.fetch_add(1);
        // The request is counted before this check, so a key without an icon still counts as a
        // lookup.
        if (key == "ext:.none") return std::nullopt;
        IconPixels p{};
        p.fill(200);
        return p;
    }
    std::atomic<int> asked{0};
};

// Ids start at 1 while aliases start at 0: row(0) has alias "cmd0" and id "1".
LauncherRow row(int i) {
    LauncherRow r;
    r.alias = QStringLiteral("cmd%1").arg(i);
    r.id = QString::number(i + 1);
    r.revision = QStringLiteral("1");
    return r;
}

class IconRowsTest : public ::testing::Test {
protected:
    // The program's one cache serves every test of the process, so they share one source.
    static std::shared_ptr<CountingSource> shared_source() {
        // Built on the first call and kept until the process ends. Its counter is therefore never
        // reset between tests, which is why the fixture works with differences.
        static auto s = std::make_shared<CountingSource>();
        return s;
    }
    void SetUp() override {
        // Runs before each test with the same source, so starting the cache again must also
        // succeed.
        ASSERT_TRUE(icon_cache().start(source).ok());
        // Baseline for asked(): lookups made by earlier tests are subtracted.
        asked_before = source->asked.load();
    }
    int asked() const { return source->asked.load() - asked_before; }
    // Appends the row number to the key, so make(5, "ext:.s") uses "ext:.s0" to "ext:.s4" and no
    // two rows share a lookup. Each caller needs a prefix of its own, because an icon the shared
    // cache already holds from another test would not be asked for again.
    IconRows make(int n, const std::string& key) {
        QList<LauncherRow> rows;
        std::vector<std::optional<std::string>> keys;
        for (int i = 0; i < n; ++i) {
            rows.push_back(row(i));
            keys.push_back(key + std::to_string(i));
        }
        return IconRows(rows, keys);
    }
    // Initialised when the fixture is constructed, so it is set by the time SetUp uses it.
    std::shared_ptr<CountingSource> source = shared_source();
    int asked_before = 0;
};

TEST_F(IconRowsTest, OnlyReadRowsAreLookedUp) {
    IconRows rows = make(1000, "ext:.r");
    EXPECT_EQ(rows.count(), 1000);
    for (int i = 0; i < 10; ++i) (void)rows.row(i);
    // Reading a row returns with its lookup still outstanding. Ten reads out of 1000 rows leave
    // ten keys pending in the cache and ten rows pending in the model.
    EXPECT_EQ(icon_cache().pending_count(), 10u);
    EXPECT_EQ(rows.pending_rows().size(), 10u);
    // The count is only compared once nothing is pending; before that some requests might not have
    // reached the source.
    ASSERT_TRUE(spin_until([] { return icon_cache().pending_count() == 0; }));
    EXPECT_EQ(asked(), 10);
    // Scrolling on asks for the next rows only.
    for (int i = 10; i < 15; ++i) (void)rows.row(i);
    ASSERT_TRUE(spin_until([] { return icon_cache().pending_count() == 0; }));
    // 10 + 5 = 15: rows 0 to 9 are not asked for a second time.
    EXPECT_EQ(asked(), 15);
}

TEST_F(IconRowsTest, ArrivedIconsAreReportedOnceEach) {
    IconRows rows = make(5, "ext:.s");
    // Connected before any row is read, so no change signal can be missed.
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    (void)rows.row(3);
    (void)rows.row(1);
    ASSERT_TRUE(spin_until([] { return icon_cache().pending_count() == 0; }));
    rows.report_pending_rows();
    // Rows 1 and 3 give one signal each, with no range merged over the unread row 2. The ASSERT
    // also protects the at(0) and at(1) calls below.
    ASSERT_EQ(changed.count(), 2);
    // Reports come in row order, not in the order of reading: row 3 was read first, yet row 1 is
    // reported first.
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
    EXPECT_EQ(changed.at(1).at(0).value<QModelIndex>().row(), 3);
    // A reported row leaves the pending set, so a second call has nothing to signal.
    rows.report_pending_rows();
    EXPECT_EQ(changed.count(), 2);
    // Now cached: the row carries its icon and is never pending again.
    const auto r = rows.row(3);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->has_icon);
    EXPECT_EQ(r->icon.size(), QSize(32, 32));
    EXPECT_TRUE(rows.pending_rows().empty());
}

TEST_F(IconRowsTest, KeysWithoutIconResolveToNone) {
    IconRows rows({row(0)}, {std::string("ext:.none")});
    (void)rows.row(0);
    // An answer without an icon also ends the wait; the pending count drops to zero just as it
    // does for a found icon.
    ASSERT_TRUE(spin_until([] { return icon_cache().pending_count() == 0; }));
    rows.report_pending_rows();
    const auto r = rows.row(0);
    EXPECT_FALSE(r->has_icon);
    // The missing icon is remembered. If it were not, this second read would make the row pending
    // again, and so would each later read.
    EXPECT_TRUE(rows.pending_rows().empty());
}

TEST_F(IconRowsTest, RowsWithoutKeyAndWritesBeyondTheList) {
    // Row 0 has no key, and row 1 has one but is not read, so neither may cause a lookup.
    IconRows rows({row(0), row(1)}, {std::nullopt, std::string("ext:.w")});
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    EXPECT_FALSE(rows.row(0)->has_icon);
    // The cache is shared by the tests, so this zero also depends on earlier tests having waited
    // for their own lookups to finish.
    EXPECT_EQ(icon_cache().pending_count(), 0u);
    LauncherRow replacement = row(7);
    replacement.icon = QImage(32, 32, QImage::Format_RGBA8888);
    replacement.has_icon = true;
    replacement.selected = true;
    // The list holds two rows, so index 5 is out of range: the write is dropped without a signal.
    rows.set_row(5, replacement);
    EXPECT_EQ(changed.count(), 0);
    rows.set_row(0, replacement);
    ASSERT_EQ(changed.count(), 1);
    const auto stored = rows.row(0);
    EXPECT_EQ(stored->alias, QStringLiteral("cmd7"));
    EXPECT_TRUE(stored->selected);
    EXPECT_FALSE(stored->has_icon);  // stored without its icon
    // Index 2 is the first one past the end; reading there gives an empty optional.
    EXPECT_FALSE(rows.row(2).has_value());
    // Casting from the base pointer relies on the meta-object of IconRows itself, so the model
    // must stay recognisable to code that only holds a QAbstractItemModel.
    EXPECT_TRUE(qobject_cast<IconRows*>(static_cast<QAbstractItemModel*>(&rows)) != nullptr);
}

// Ids run from 1 and commands at even places are enabled: place 0 has id 1 and is enabled, place 1
// has id 2 and is disabled.
std::shared_ptr<const std::vector<Command>> listed_commands(int n) {
    auto commands = std::make_shared<std::vector<Command>>();
    for (int i = 0; i < n; ++i) {
        Command c = new_command("cmd" + std::to_string(i), "命令 " + std::to_string(i), "C:\\apps\\" + std::to_string(i) + ".exe");
        c.id = i + 1;
        c.revision = 2;
        c.enabled = i % 2 == 0;
        commands->push_back(std::move(c));
    }
    return commands;
}

// Each number is an index into the command list, and their order is the order of the rows.
std::shared_ptr<const std::vector<std::uint32_t>> places(std::vector<std::uint32_t> p) {
    return std::make_shared<const std::vector<std::uint32_t>>(std::move(p));
}

TEST_F(IconRowsTest, ListedCommandsGiveTheRowsTheirFieldsWouldGive) {
    const auto commands = listed_commands(6);
    // Row 0 shows command 4, row 1 command 0 and row 2 command 2. The selection flags go by row
    // and may be shorter than the list: row 2 has no flag and counts as unselected. Only command 0
    // has id 1, so only row 1 gets a key.
    IconRows rows(commands, places({4, 0, 2}), {false, true}, [](const Command& c) -> std::optional<std::string> {
        return c.id == 1 ? std::optional<std::string>("ext:.l") : std::nullopt;
    });
    ASSERT_EQ(rows.count(), 3);
    for (int i = 0; i < 3; ++i) {
        LauncherRow want = command_to_row_fields((*commands)[std::vector<std::size_t>{4, 0, 2}[static_cast<std::size_t>(i)]]);
        want.selected = i == 1;
        LauncherRow got = *rows.row(i);
        // The icon is cleared because the expected row is built from the command's fields alone.
        got.icon = QImage();
        got.has_icon = false;
        EXPECT_EQ(got, want) << i;
        EXPECT_EQ(rows.data(rows.index(i), LauncherRowModel::AliasRole).toString(), want.alias);
        EXPECT_EQ(rows.data(rows.index(i), LauncherRowModel::EnabledRole).toBool(), want.enabled);
    }
    // Only the row whose command has a key asks for an icon.
    EXPECT_EQ(rows.pending_rows(), (std::set<int>{1}));
    // Leaves no lookup pending in the shared cache for the tests that follow.
    ASSERT_TRUE(spin_until([] { return icon_cache().pending_count() == 0; }));

    // One row set, then all selected: the set row keeps its fields with the new flag.
    LauncherRow renamed = command_to_row_fields((*commands)[0]);
    renamed.alias = QStringLiteral("改名");
    // Replaces the whole row, selection included: row 1 started out selected, but the new row does
    // not carry the flag.
    rows.set_row(1, renamed);
    EXPECT_EQ(rows.row(1)->alias, QStringLiteral("改名"));
    EXPECT_FALSE(rows.row(1)->selected);
    rows.set_all_selected(true);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(rows.row(i)->selected) << i;
    EXPECT_EQ(rows.row(1)->alias, QStringLiteral("改名"));
    EXPECT_FALSE(rows.row(3).has_value());
}

TEST_F(IconRowsTest, TakenRowsAreReportedInRanges) {
    const auto commands = listed_commands(8);
    struct Case {
        std::vector<std::uint32_t> before, after;
        const char* reports;  // in order: removed / inserted ranges, then the changed rows
    };
    // Length differences are settled at the end of the list, and the rows both lists have are then
    // reported as changed. Going from five rows to two removes 2-4 and changes 0-1. A reordering
    // of equal length changes the full range and leaves the count signal out.
    const std::vector<Case> cases{
        {{0, 1, 2, 3, 4}, {5, 6}, "removed 2-4 changed 0-1 count"},
        {{0, 1}, {7, 6, 5, 4}, "inserted 2-3 changed 0-1 count"},
        {{0, 1, 2}, {2, 1, 0}, "changed 0-2"},
        {{}, {3}, "inserted 0-0 count"},
        {{3}, {}, "removed 0-0 count"},
        {{}, {}, ""},
    };
    for (const Case& c : cases) {
        // With a null key function no row has an icon key, which keeps the pending set empty
        // throughout.
        IconRows rows(commands, places(c.before), {}, nullptr);
        (void)rows.row(0);
        std::string reports;
        // Puts a space between entries only, so a case without signals leaves an empty string.
        auto note = [&](const std::string& what) { reports += (reports.empty() ? "" : " ") + what; };
        QObject::connect(&rows, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
            note("removed " + std::to_string(first) + "-" + std::to_string(last));
        });
        QObject::connect(&rows, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
            note("inserted " + std::to_string(first) + "-" + std::to_string(last));
        });
        QObject::connect(&rows, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
            note("changed " + std::to_string(from.row()) + "-" + std::to_string(to.row()));
        });
        QObject::connect(&rows, &IconRows::countChanged, [&] { note("count"); });
        IconRows next(commands, places(c.after), {}, nullptr);
        // Moves the rows over rather than copying them: the giving model ends up empty, as checked
        // below.
        rows.take_rows(next);
        EXPECT_EQ(reports, c.reports);
        EXPECT_EQ(next.count(), 0);
        ASSERT_EQ(rows.count(), static_cast<int>(c.after.size()));
        for (std::size_t i = 0; i < c.after.size(); ++i)
            EXPECT_EQ(rows.row(static_cast<int>(i))->alias, QString::fromStdString((*commands)[c.after[i]].alias));
        EXPECT_TRUE(rows.pending_rows().empty());
    }
}

}  // namespace
}  // namespace murvale::app
