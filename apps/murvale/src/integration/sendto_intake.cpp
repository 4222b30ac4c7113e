/*
 * Carries paths sent through the Windows SendTo entry to the review flow. A command line is parsed
 * and checked against the integration record, while a handover arrives as JSON text and is checked
 * for shape and count. Both kinds of item list end in the same review check, whose refusals appear
 * on the launcher's status line. Status texts set here are also appended to a report file when a
 * path for one has been set.
 */
#include "integration/sendto_intake.h"

#include "murvale/core/json.h"
#include "murvale/core/shell_helpers.h"
#include "murvale/core/text.h"
#include "murvale/platform/fs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace murvale::app::integration {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path>& status_report() {
    static std::optional<fs::path> path;
    return path;
}

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString friendly(std::string_view s) { return qs(friendly_error_text(s)); }

void report_status(const QString& text) {
    if (!status_report()) return;
    std::string line = text.toStdString();
    std::string escaped;
    // Keeps one status per line: a line break inside the text becomes a backslash and an n, so two
    // lines "a" and "b" are written as a\nb plus the closing newline, five bytes.
    for (char c : line) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    escaped += '\n';
    const int fd = ::open(status_report()->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // The report is best effort; failing to open or write it leaves the launcher's status
    // untouched.
    if (fd < 0) return;
    (void)platform::write_all(fd, escaped);
    ::close(fd);
}

void set_status(LauncherLink& launcher, const QString& text) {
    launcher.set_status_text(text);
    report_status(text);
}

// The result reads the other way round from most: a string is the reason for refusal, and nothing
// means the check was accepted.
std::optional<std::string> start_check(LauncherLink& launcher, const std::vector<std::string>& items,
                                       const SendToContext& context) {
    ReviewFlow* flow = review_flow();
    if (!flow) return std::string("此版本还不能检查要添加的项目");
    return flow->check_items_for_review(items, context.review, &launcher, import::ReviewSourceKind::send_to);
}

}  // namespace

std::string integration_not_enabled_error() { return std::string(kSendToNotEnabled); }

// Three outcomes: an empty optional when the flag is absent, an error for a bad request, otherwise
// the items.
Result<std::optional<std::vector<std::string>>> parse_sendto_request(const cli::Args& args, const fs::path& data_dir,
                                                                     const ManifestIo& io) {
    using Out = std::optional<std::vector<std::string>>;
    const auto flag = std::find(args.begin(), args.end(), "--sendto");
    if (flag == args.end()) return Out();
    // Everything after --sendto counts as a path, even text that looks like an option, so the flag
    // has to come last.
    std::vector<std::string> items(flag + 1, args.end());
    if (items.empty()) return make_error("“发送到 Murvale”没有收到任何路径");
    // The 128 is written out in the text, here and in receive_sendto_handover; a change of
    // kMaxSendToItems has to reach both.
    if (items.size() > kMaxSendToItems) return make_error("一次“发送到 Murvale”最多审核 128 个项目");
    const auto owner = cli::find_cli_option_value(args, "--integration-owner");
    if (!owner) return make_error("缺少 Windows 集成 owner");
    const auto purpose = cli::find_cli_option_value(args, "--integration-purpose");
    if (!purpose || *purpose != "sendto") return make_error("Windows 集成 purpose 与 SendTo 请求不匹配");
    auto manifest = read_integration_manifest(data_dir, io);
    if (!manifest) return manifest.error();
    // The outer result covers a record that cannot be read; an empty inner optional means that no
    // record exists yet.
    if (!*manifest) return make_error(integration_not_enabled_error());
    // The entry carries the token of the data directory that created it, so an entry made for
    // another directory is refused.
    if ((*manifest)->owner != *owner) return make_error("SendTo 快捷方式不属于当前 Murvale 数据目录，拒绝接收");
    for (const auto& item : items)
        if (!text::is_valid_utf8(item)) return make_error(std::string(kSendToItemNotUtf8) + text::to_valid_utf8(item));
    return Out(std::move(items));
}

void make_sendto_items_absolute(std::vector<std::string>& items, const fs::path& here) {
    // With `here` as /w, "a.txt" becomes /w/a.txt. Empty items are skipped because joining them
    // would yield "/w/", turning nothing into the directory itself.
    for (auto& item : items)
        if (!item.empty() && fs::path(item).is_relative()) item = (here / item).string();
}

void start_sendto_check(QPointer<LauncherLink> launcher, const std::vector<std::string>& items,
                        const SendToContext& context) {
    if (!launcher) return;
    // Only a refusal is shown; an accepted check sets no status here, unlike the handover.
    if (auto refused = start_check(*launcher, items, context))
        set_status(*launcher, QStringLiteral("Windows“发送到”项目未能添加：") + friendly(*refused));
}

void receive_sendto_handover(QPointer<LauncherLink> launcher, const QString& text, const SendToContext& context) {
    if (!launcher) return;
    const std::string bytes = text.toStdString();
    std::string problem;
    std::vector<std::string> items;
    auto parsed = json::parse_strict(bytes);
    if (!parsed) {
        problem = "命令收集清单格式错误：" + parsed.message();
    } else if (!parsed->is_array() ||
               std::any_of(parsed->begin(), parsed->end(), [](const json::Json& v) { return !v.is_string(); })) {
        problem = "命令收集清单格式错误：" + json::type_error_text(*parsed, "a sequence of strings");
    } else if (parsed->empty() || parsed->size() > kMaxSendToItems) {
        problem = "命令收集清单为空或超过 128 项";
    } else {
        // The branches above have ruled out non-arrays and non-string elements such as the 1 in
        // ["a", 1], so get cannot fail on the type.
        for (const auto& v : *parsed) items.push_back(v.get<std::string>());
    }
    // `problem` doubles as the failure flag, so each failing branch must leave a non-empty text in
    // it.
    if (!problem.empty()) {
        set_status(*launcher, QStringLiteral("无法读取要添加的项目：") + friendly(problem));
        return;
    }
    if (auto refused = start_check(*launcher, items, context)) {
        set_status(*launcher, QStringLiteral("无法检查 Windows“发送到”项目：") + friendly(*refused));
        return;
    }
    set_status(*launcher, QStringLiteral("已收到 Windows“发送到”项目；请检查后再添加。"));
}

// Passing nothing turns the report off.
void set_sendto_status_report(std::optional<fs::path> path) { status_report() = std::move(path); }

}  // namespace murvale::app::integration
