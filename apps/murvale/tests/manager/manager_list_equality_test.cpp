// The manager's list over a large generated library equals, for a table of searches and filters,
// what the straightforward recomputation gives: every listed command in order, the category keys,
// labels and counts, the status counts, the chosen category and the highlighted row.

#include "manager_test_support.h"
#include "murvale/core/normalize.h"
#include "services/launcher_row.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace murvale::app::testing {
namespace {

// Command i of the generated library gets the id 100001 + i, so a library of 50,000 runs from
// 100001 to 150000 without gaps or duplicates.
constexpr std::int64_t kFirstId = 100001;

// Pads with leading zeros up to width, so digits(12, 5) gives "00012". A longer number is not cut.
// The buffer holds any 64-bit value as long as width stays below 32.
std::string digits(std::size_t value, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*zu", width, value);
    return buf;
}

// Chinese titles, up to two extra aliases, aliases with separators, 2,000 categories written in
// several spellings that fold to one key, commands without category, disabled commands, targets
// of every kind.
std::vector<Command> generated_library(std::size_t count, std::size_t categories) {
    static const char* const kWords[] = {"记事本", "浏览器", "微信", "计算器", "终端", "资源管理器", "设置", "音乐", "邮件", "日历"};
    static const char* const kSpellings[] = {"Tools ", "tools ", "TOOLS "};
    std::vector<Command> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = digits(i, 5);
        Command c;
        c.id = kFirstId + static_cast<std::int64_t>(i);
        c.revision = 1 + static_cast<std::int64_t>(i % 3);
        // The alias form repeats every 5 commands and the target form every 4. The two periods
        // share no factor, so any 20 consecutive commands contain each pairing of alias form and
        // target form.
        switch (i % 5) {
            case 0: c.alias = "app" + n; break;
            case 1: c.alias = "go-" + n; break;
            case 2: c.alias = "快捷" + n; break;
            case 3: c.alias = "VS.Code" + n; break;
            default: c.alias = "x_" + n; break;
        }
        // Command 0 of each group of three has no extra alias, command 1 has the "wx" one, and
        // command 2 has both. Aliases after the first are therefore searched in lists of different
        // lengths.
        if (i % 3 >= 1) c.extra_aliases.push_back("wx" + n);
        if (i % 3 == 2) c.extra_aliases.push_back("别名" + n);
        if (i % 11 != 0) c.title = std::string(kWords[i % 10]) + " " + n;
        const std::size_t key = i % categories;
        // The parity of the key picks the prefix, so "类别 " goes with even numbers and "Tools "
        // with odd ones. With 2,000 categories, key 7 occurs at i = 7, 2007 and 4007 as "tools
        // 0007", "Tools 0007" and "TOOLS 0007", which must end up as one category. Multiples of 13
        // stay without a category.
        if (i % 13 != 0)
            c.category = (key % 2 == 0 ? std::string("类别 ") : std::string(kSpellings[i % 3])) + digits(key, 4);
        switch (i % 4) {
            case 0: c.target = "C:\\Program Files\\App" + n + "\\app.exe", c.kind = CommandKind::program; break;
            case 1: c.target = "https://example.com/" + n; break;
            case 2: c.target = "D:\\文档\\报告" + n + ".docx"; break;
            default: c.target = "notepad.exe"; break;
        }
        // Commands 3, 10, 17 and so on are disabled. The period of 7 is independent of the alias,
        // target and category periods, so the status filter cuts across the other properties.
        c.enabled = i % 7 != 3;
        out.push_back(std::move(c));
    }
    return out;
}

// The list as the plain recomputation gives it: the library read whole, the categories listed,
// the counts taken command by command, the search and the two filters applied to copies.
struct Outcome {
    // keys, labels and counts run in parallel: index 0 is all commands, index 1 is commands
    // without category, and real categories start at 2. The first two keys are both empty, so an
    // empty key does not tell those entries apart.
    std::vector<std::string> keys;
    QStringList labels;
    QList<int> counts;
    // current_row stays -1 when no command is being edited or when the filters hide the edited
    // one.
    int enabled = 0, disabled = 0, total = 0, category_index = 0, current_row = -1;
    std::vector<Command> listed;
};

// old_index is a position in old_keys, the category list as it was before the refresh, so the
// caller has to take both before it invokes the window's callback. Status 0 keeps everything, 1
// keeps enabled commands, and any other value keeps disabled ones.
Outcome reference_outcome(const runtime::RuntimeService& service, const std::vector<std::string>& old_keys,
                          int old_index, const QString& search, int status, std::optional<std::int64_t> baseline) {
    Outcome out;
    std::optional<std::string> chosen;
    // An index outside the old list leaves chosen empty, and the result falls back to category 0.
    if (old_index >= 0 && static_cast<std::size_t>(old_index) < old_keys.size())
        chosen = old_keys[static_cast<std::size_t>(old_index)];
    out.keys = {std::string(), std::string()};
    out.labels = {QStringLiteral("全部分类"), QStringLiteral("未分类（空）")};
    for (const auto& [key, display] : runtime::list_categories(service)) {
        out.keys.push_back(key);
        out.labels.push_back(QStringLiteral("分类 · ") + QString::fromStdString(display));
    }
    std::vector<Command> all = runtime::list_commands(service);
    // Sized after the last key is appended, so that each option has a count, including those that
    // stay at zero.
    out.counts = QList<int>(static_cast<qsizetype>(out.keys.size()), 0);
    out.counts[0] = static_cast<int>(all.size());
    // Folds the spelling and looks it up by binary search, which needs the keys from index 2 on to
    // be in ascending order. The search starts after the two empty entries. With keys {"", "",
    // "tools 0001", "tools 0003"}, "TOOLS 0003" gives 3. A key that is not listed gives the
    // largest size_t value.
    auto key_index = [&](const std::string& category) -> std::size_t {
        const std::string key = normalize_alias(category);
        const auto found = std::lower_bound(out.keys.begin() + 2, out.keys.end(), key);
        return found != out.keys.end() && *found == key ? static_cast<std::size_t>(found - out.keys.begin())
                                                        : static_cast<std::size_t>(-1);
    };
    // The counts cover the whole library before any search or filter is applied, so typing a
    // search must not change them.
    for (const auto& command : all) {
        if (command.enabled) ++out.enabled;
        if (command.category.empty()) {
            ++out.counts[1];
        } else if (const std::size_t at = key_index(command.category); at != static_cast<std::size_t>(-1)) {
            ++out.counts[static_cast<qsizetype>(at)];
        }
    }
    out.disabled = static_cast<int>(all.size()) - out.enabled;
    // "Without category" is kept by position, a real category by its key, because positions shift
    // when categories come or go. If "a" at 2 vanishes, "b" moves from 3 to 2 and is still the
    // chosen one. A key that is gone leaves index 0.
    if (old_index == 1) {
        out.category_index = 1;
    } else if (old_index >= 2 && chosen) {
        const auto it = std::lower_bound(out.keys.begin() + 2, out.keys.end(), *chosen);
        if (it != out.keys.end() && *it == *chosen) out.category_index = static_cast<int>(it - out.keys.begin());
    }
    const int index = out.category_index;
    // An empty search moves the full list out of all, so nothing below may read all again; the
    // counts above had to be finished first. A search of two blanks is not empty and goes to
    // filter_commands.
    std::vector<Command> candidates =
        search.isEmpty() ? std::move(all) : runtime::filter_commands(service, search.toStdString());
    // erase_if keeps the remaining commands in their order, which matters because the rows are
    // compared position by position.
    std::erase_if(candidates, [&](const Command& command) {
        if (index == 1 && !command.category.empty()) return true;
        if (index >= 2 && (command.category.empty() || key_index(command.category) != static_cast<std::size_t>(index)))
            return true;
        if (status == 1) return !command.enabled;
        if (status != 0) return command.enabled;
        return false;
    });
    out.listed = std::move(candidates);
    // The total is that of the library, not the number of listed rows.
    out.total = static_cast<int>(runtime::count_commands(service).total);
    if (baseline)
        for (std::size_t i = 0; i < out.listed.size(); ++i)
            if (out.listed[i].id == *baseline) {
                out.current_row = static_cast<int>(i);
                break;
            }
    return out;
}

// A category choice by its key: "" all, "-" without category, else the normalized key.
struct Case {
    const char* search;
    int status;
    const char* category;
};

// Built on the first call and shared by both passes of the first test. A category named here must
// exist in the generated library: "tools" with an odd number or "类别" with an even one, below 2000,
// in its folded form.
const std::vector<Case>& cases() {
    static const std::vector<Case> all{
        {"", 0, ""},          {"", 1, "-"},          {"", 2, "tools 0007"}, {"", 0, "类别 0010"},
        {"a", 0, ""},         {"a", 1, "tools 1999"}, {"ap", 2, ""},         {"app", 0, "-"},
        {"app0", 1, ""},      {"app00012", 0, ""},   {"APP00012", 0, ""},   {"go", 0, "tools 0001"},
        {"go-", 2, ""},       {"go-0001", 0, ""},    {"go0001", 1, ""},     {"快捷", 0, "类别 1998"},
        {"快捷0004", 0, ""},  {"kj", 0, ""},         {"微", 2, ""},         {"wx", 0, "tools 0003"},
        {"weix", 1, ""},      {"jsq", 0, ""},        {"记事", 0, "-"},      {"  ", 0, ""},
        {" a", 1, ""},        {"-", 0, ""},          {"v-s", 0, ""},        {"vs.c", 2, "tools 0005"},
        {"zz", 0, ""},        {"exe", 0, "类别 0000"}, {"example", 1, ""},  {"文档", 0, ""},
        {"类别", 0, ""},      {"12345", 0, ""},      {"49999", 0, ""},      {"Ａ", 0, ""},
        {"a b", 0, ""},       {"x_1", 0, "tools 0011"}, {"别名0", 2, ""},   {"vscode", 0, ""},
    };
    return all;
}

class ManagerListEqualityTest : public ::testing::Test {
protected:
    // 50,000 commands over 2,000 categories put 25 on each key, before the multiples of 13 drop
    // out.
    static constexpr std::size_t kCommands = 50000;
    static constexpr std::size_t kCategories = 2000;

    ManagerListEqualityTest() : h(generated_library(kCommands, kCategories)) {}

    // Turns a key from the table into the position the window uses at this moment. The manager
    // must be open already, since the search skips the first two keys. An unknown key is reported
    // as a failure and the index past the end is returned.
    int category_choice(const char* category) {
        const std::string key = category;
        if (key.empty()) return 0;
        if (key == "-") return 1;
        const auto& keys = h.controller().category_keys;
        const auto it = std::find(keys.begin() + 2, keys.end(), key);
        EXPECT_NE(it, keys.end()) << key;
        return static_cast<int>(it - keys.begin());
    }

    // Runs one case through the window's callback and compares the whole outcome.
    void check(const Case& c, std::optional<std::int64_t> baseline) {
        SCOPED_TRACE(std::string("search '") + c.search + "' status " + std::to_string(c.status) + " category '" +
                     c.category + "'");
        h.w().set_category_filter_index(category_choice(c.category));
        h.w().set_status_filter(c.status);
        h.w().set_search_text(QString::fromUtf8(c.search));
        // A copy, taken before the callback, because the refresh may replace the controller's keys
        // while the window's index still refers to these.
        const std::vector<std::string> old_keys = h.controller().category_keys;
        // Computed before the callback, while the window still holds the index that was chosen;
        // the callback may move it.
        const Outcome want = reference_outcome(h.svc(), old_keys, h.w().category_filter_index(), h.w().search_text(),
                                               c.status, baseline);
        h.w().invoke_filter_changed(h.w().search_text());

        const ManagerController& got = h.controller();
        // The sizes must agree before the loop indexes both lists, so a difference ends this check
        // at once.
        ASSERT_EQ(got.visible_commands.size(), want.listed.size());
        for (std::size_t i = 0; i < want.listed.size(); ++i)
            ASSERT_EQ(got.visible_commands[i], want.listed[i]) << "row " << i;
        EXPECT_EQ(got.category_keys, want.keys);
        EXPECT_EQ(h.w().category_options(), want.labels);
        EXPECT_EQ(h.w().category_counts(), want.counts);
        EXPECT_EQ(h.w().enabled_count(), want.enabled);
        EXPECT_EQ(h.w().disabled_count(), want.disabled);
        EXPECT_EQ(h.w().total_count(), want.total);
        EXPECT_EQ(h.w().category_filter_index(), want.category_index);
        EXPECT_EQ(h.w().current_row(), want.current_row);
        EXPECT_EQ(h.w().selected_count(), 0);
        // The rows: their number, and the fields of the first, last and a spread of others.
        IconRows* rows = h.w().rows();
        ASSERT_NE(rows, nullptr);
        ASSERT_EQ(rows->count(), static_cast<int>(want.listed.size()));
        const std::size_t n = want.listed.size();
        // For 50,000 rows the step is 781, which compares 65 rows from 0 to 49984. Below 64 rows
        // the division gives 0, and the lower bound of 1 keeps the loop advancing.
        for (std::size_t i = 0; i < n; i += std::max<std::size_t>(1, n / 64)) {
            EXPECT_EQ(*rows->row(static_cast<int>(i)), command_to_row_fields(want.listed[i])) << "row " << i;
        }
        if (n > 0) EXPECT_EQ(*rows->row(static_cast<int>(n - 1)), command_to_row_fields(want.listed[n - 1]));
    }

    ManagerHarness h;
};

TEST_F(ManagerListEqualityTest, SearchesAndFiltersListWhatTheFullRecomputationLists) {
    ASSERT_TRUE(h.open().ok());
    // The two fixed options plus one per key. Were the three spellings of a "tools" category not
    // folded, there would be more.
    EXPECT_EQ(h.w().category_options().size(), static_cast<qsizetype>(kCategories + 2));
    for (const Case& c : cases()) check(c, std::nullopt);

    // With a command being edited, the highlighted row follows it through the same table.
    h.w().set_category_filter_index(0);
    h.w().set_status_filter(0);
    // Matches aliases such as app00010 and app00015, which leaves a short list from which the
    // first row is taken for editing.
    h.w().set_search_text(QStringLiteral("app0001"));
    h.w().invoke_filter_changed(h.w().search_text());
    ASSERT_FALSE(h.controller().visible_commands.empty());
    const std::int64_t edited = h.controller().visible_commands[0].id;
    h.w().invoke_row_clicked(0);
    ASSERT_TRUE(h.controller().baseline.has_value());
    // The id stays the same through the whole table, while its row moves with each search, or
    // becomes -1 when a filter hides the command.
    for (const Case& c : cases()) check(c, edited);
}

TEST_F(ManagerListEqualityTest, AChangedLibraryIsReadAgain) {
    ASSERT_TRUE(h.open().ok());
    // These two checks make the manager read and list the library before it changes, so an answer
    // kept from that time would show up below.
    check({"", 0, "tools 0007"}, std::nullopt);
    check({"快捷", 1, ""}, std::nullopt);
    // A saved command (a new category, a new match) and then a typed search: the counts, the
    // categories and the matches come from the changed library.
    Command added = new_command("快捷新", "新的命令", "notepad.exe");
    added.category = "Zeta 新类别";
    h.seed(added);
    // The first case asks for all categories and refreshes the controller's keys. The second can
    // then find "zeta 新类别", the folded form of the category just added; in the reverse order the
    // lookup could run on the old keys.
    for (const Case& c : std::vector<Case>{{"快捷", 1, ""}, {"", 0, "zeta 新类别"}, {"", 0, "tools 0007"},
                                           {"xin", 0, ""}, {"快捷", 0, "-"}})
        check(c, std::nullopt);
    // A search typed letter by letter, each extending the one before, then taken back.
    for (const char* typed : {"a", "ap", "app", "app1", "app12", "app1", "ap", "", "g", "go", "go-", "go-4"})
        check({typed, 0, ""}, std::nullopt);
}

}  // namespace
}  // namespace murvale::app::testing
