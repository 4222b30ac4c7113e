#pragma once
// The helper's program flow and its dialogs. The desktop's FileChooser portal shows the dialog
// when it is on the session bus; otherwise Qt's own (non-native) file dialog does, on X11.

#include "murvale/core/dialog_protocol.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murvale::helper {

inline constexpr std::string_view kRequestTooLong = "Dialog request exceeds 64 KiB";
inline constexpr std::string_view kUnsupportedRequest = "Unsupported dialog request";
inline constexpr std::string_view kOwnerGone = "Owner window is no longer available";
inline constexpr std::string_view kOpenPrefix = "文件选择失败：";
inline constexpr std::string_view kSavePrefix = "保存文件失败：";
inline constexpr std::string_view kFolderPrefix = "文件夹选择失败：";

enum class DialogKind { open, save, folder };

// For tests that drive the real helper from outside: when set, the shown Qt dialog's buttons and
// labels are written to the file it names, as JSON (one object per control: "class", "text",
// "accessible"), once the dialog is on screen.
inline constexpr const char* kDialogTreeFileVariable = "MURVALE_DIALOG_HELPER_TREE_FILE";

// A failure of the dialog machinery in the shape the main program shows: prefix, message and
// the code in parentheses ("0x80004005" for a general failure).
std::string dialog_failure(DialogKind kind, std::string_view message, std::uint32_t code = 0x80004005);

// What the request asks for once it passed its checks.
struct DialogJob {
    DialogKind kind = DialogKind::open;
    std::string title;
    std::string filter;
    std::string save_name;
    std::optional<std::uint64_t> owner;  // an X11 window id
};

// The reply to a request's bytes, with the dialog shown by `show`.
template <class Show>
PickResult answer_request(std::string_view bytes, Show&& show);

// Reads standard input, answers, writes the one line; the process's exit code.
int dialog_helper_main();

// ---- pieces, exposed for tests ---------------------------------------------------------------

// The checks of a parsed request; the job or the error reply's message.
Result<DialogJob> job_of_request(const DialogRequest& request);

// Where a save dialog opens (only the file name comes in the request): the user's documents
// folder when it exists, else the temporary folder; never the folder the helper was started in.
std::string save_folder();

// Qt's name filter for one pair: "name (*.exe *.com)".
std::string qt_name_filter(std::string_view name, std::string_view patterns);

template <class Show>
PickResult answer_request(std::string_view bytes, Show&& show) {
    if (bytes.size() > kDialogRequestMaxBytes) return PickResult::failed(std::string(kRequestTooLong));
    Result<DialogRequest> request = parse_dialog_request(bytes);
    if (!request.ok()) return PickResult::failed(request.message());
    Result<DialogJob> job = job_of_request(*request);
    if (!job.ok()) return PickResult::failed(job.message());
    return show(*job);
}

}  // namespace murvale::helper
