#include "startup/pending_subsystems.h"

#include "murvale/core/json.h"
#include "murvale/platform/fs.h"

#include <algorithm>

namespace murvale::app::placeholder {

namespace {

constexpr std::size_t kMaxCollectedItems = 128;

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

IntegrationManifest read_integration_manifest(const std::filesystem::path& data_dir) {
    auto state = platform::path_state(data_dir / "windows-integration.json");
    return state && *state == platform::PathState::missing ? IntegrationManifest::absent : IntegrationManifest::present;
}

Status remove_managed_shortcuts(const std::filesystem::path&) { return ok_status(); }

Result<std::optional<std::vector<std::string>>> parse_sendto_request(const std::filesystem::path&,
                                                                     const cli::Args& args) {
    if (!cli::has_cli_flag(args, "--sendto")) return std::optional<std::vector<std::string>>();
    return make_error(std::string(kSendToNotEnabled));
}

void sendto_intake(LauncherLink& launcher, const QString& list) {
    const std::string text = list.toStdString();
    auto parsed = json::parse_strict(text);
    std::string problem;
    if (!parsed) {
        problem = "命令收集清单格式错误：" + parsed.message();
    } else if (!parsed->is_array() ||
               std::any_of(parsed->begin(), parsed->end(), [](const json::Json& v) { return !v.is_string(); })) {
        problem = "命令收集清单格式错误：invalid type: " + json::type_name(*parsed) + ", expected a sequence of strings";
    } else if (parsed->empty() || parsed->size() > kMaxCollectedItems) {
        problem = "命令收集清单为空或超过 128 项";
    }
    if (!problem.empty()) {
        launcher.set_status_text(QStringLiteral("无法读取要添加的项目：") + qs(problem));
        return;
    }
    launcher.set_status_text(QStringLiteral("无法检查 Windows“发送到”项目：") + qs(kReviewUnavailable));
}

void open_integration_window() {}

LauncherNeighbours launcher_neighbours(QPointer<LauncherLink>) {
    LauncherNeighbours n;
    n.show_integration_window = [] { return Status(make_error(std::string(kIntegrationUnavailable))); };
    n.build_system_commands_batch = [] { return Status(make_error(std::string(kSystemCommandsUnavailable))); };
    return n;
}


}  // namespace murvale::app::placeholder
