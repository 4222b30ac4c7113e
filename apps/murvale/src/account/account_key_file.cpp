#include "account/account_key_file.h"

#include "murvale/core/text.h"
#include "murvale/platform/file_gate.h"
#include "murvale/platform/fs.h"

#include <QDir>
#include <QStandardPaths>

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace murvale::app::account {

namespace {

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

bool is_folder(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

}  // namespace

std::string recovery_key_file_bytes(std::string_view key) {
    std::string out;
    for (std::string_view line : {std::string_view("Murvale 恢复密钥"), std::string_view(), key, std::string_view(),
                                  std::string_view("忘记加密密码时，用这个恢复密钥找回云端数据。"),
                                  std::string_view("请把它存放在安全的地方，不要发给别人。")}) {
        out.append(line);
        out.append("\r\n");
    }
    return out;
}

std::filesystem::path default_recovery_key_folder(const std::optional<std::string>& userprofile,
                                                  const std::optional<std::string>& documents,
                                                  const std::optional<std::string>& home) {
    if (userprofile && !userprofile->empty()) {
        std::filesystem::path docs = std::filesystem::path(*userprofile) / "Documents";
        if (is_folder(docs)) return docs;
    }
    if (documents && !documents->empty() && is_folder(*documents)) return *documents;
    // A temporary folder may live in memory and be emptied at the next boot, with the key in it.
    if (home && !home->empty() && is_folder(*home)) return *home;
    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : tmp;
}

std::filesystem::path default_recovery_key_folder() {
    // This system's documents folder: XDG_DOCUMENTS_DIR, else ~/Documents.
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString home = QDir::homePath();
    return default_recovery_key_folder(env("USERPROFILE"),
                                       docs.isEmpty() ? std::nullopt : std::optional<std::string>(docs.toStdString()),
                                       home.isEmpty() ? std::nullopt : std::optional<std::string>(home.toStdString()));
}

Status write_recovery_key_file(const std::filesystem::path& path, std::string_view key) {
    // Whatever dialog chose it: never into the data folder, never over the library by a link. The
    // folder checked is the folder written, whatever is swapped in meanwhile.
    auto target = platform::open_save_target(path);
    if (!target.ok()) return target.error();
    return target->replace_with(recovery_key_file_bytes(key));
}

std::string default_device_name_from(const std::optional<std::string>& host_name) {
    if (!host_name || !text::is_valid_utf8(*host_name)) return std::string(kDefaultDeviceName);
    std::string name = text::trim(*host_name);
    return name.empty() ? std::string(kDefaultDeviceName) : name;
}

std::string default_device_name() {
    // Linux's host name stands where Windows gives COMPUTERNAME.
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return default_device_name_from(std::nullopt);
    return default_device_name_from(std::string(buf));
}

}  // namespace murvale::app::account
