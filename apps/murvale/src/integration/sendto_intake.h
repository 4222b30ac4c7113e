#pragma once
// Items sent from the file manager ("Open With" → "Murvale - 添加到命令", the Send To entry):
// the start-up check of the request against windows-integration.json, and the two roads into the
// import review — the first instance's own items and a list handed over by a second process.
// Nothing is written to the library here; the items only become review candidates.

#include "integration/integration_manifest.h"
#include "murvale/core/cli.h"
#include "murvale/core/result.h"
#include "services/ui_state.h"
#include "shell/launcher_link.h"

#include <QPointer>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::app::integration {

inline constexpr std::size_t kMaxSendToItems = 128;
inline constexpr std::string_view kSendToNotEnabled = "当前数据目录没有启用过 Murvale Windows 集成";
// An item that is not UTF-8 would reach the review as another path.
inline constexpr std::string_view kSendToItemNotUtf8 = "“发送到 Murvale”收到的路径不是有效的 UTF-8 文本，无法安全检查：";

std::string integration_not_enabled_error();

// Nothing without "--sendto"; else the items or the refusal. Start-up, before the single-instance
// check.
Result<std::optional<std::vector<std::string>>> parse_sendto_request(const cli::Args& args,
                                                                     const std::filesystem::path& data_dir,
                                                                     const ManifestIo& io = {});
// A relative item names a file of the sender's working folder `here`, which a running instance
// that receives the list does not share: it is joined to `here` before the list leaves, and the
// rest of the item stays as it was given.
void make_sendto_items_absolute(std::vector<std::string>& items, const std::filesystem::path& here);

// The review's context and the window the review belongs to.
struct SendToContext {
    ReviewContext review;
};

// The first instance's items, on a zero-delay timer after the launcher exists.
void start_sendto_check(QPointer<LauncherLink> launcher, const std::vector<std::string>& items,
                        const SendToContext& context);
// A command collection list handed over by another process (UI thread).
void receive_sendto_handover(QPointer<LauncherLink> launcher, const QString& text, const SendToContext& context);

// Test runs only: every status line this intake writes is also appended to this file, one line
// each (line breaks written as "\n"), so a test can see the hidden launcher's status line.
void set_sendto_status_report(std::optional<std::filesystem::path> path);

}  // namespace murvale::app::integration
