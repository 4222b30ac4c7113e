#include "dialog_flow.h"

#include "murvale/core/os_error.h"

#include "murvale/core/text.h"
#include "portal_dialog.h"
#include "qt_translation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLocale>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QWindow>

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace murvale::helper {
namespace {

std::string_view prefix_of(DialogKind kind) {
    switch (kind) {
        case DialogKind::open: return kOpenPrefix;
        case DialogKind::save: return kSavePrefix;
        case DialogKind::folder: return kFolderPrefix;
    }
    return kOpenPrefix;
}

struct XcbClose {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbClose>;

// Tested before any toolkit object exists: Qt aborts the process when it cannot open its display.
XcbConnection open_display() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return nullptr;
    XcbConnection c(xcb_connect(nullptr, nullptr));
    if (!c || xcb_connection_has_error(c.get())) return nullptr;
    return c;
}

bool window_exists(xcb_connection_t* c, std::uint64_t id) {
    if (id > 0xFFFFFFFFu) return false;  // X11 window ids have 32 bits
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(id)), &error);
    std::free(error);
    const bool exists = reply != nullptr;
    std::free(reply);
    return exists;
}

std::string helper_folder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !self.has_parent_path()) return {};
    return self.parent_path().string();
}

// The dialog's visible buttons and labels, for the test variable's file.
void write_control_texts(const QFileDialog& dialog, const QString& file) {
    QJsonArray out;
    auto add = [&out](const QWidget* w, const char* kind, const QString& text) {
        if (!w->isVisible()) return;
        out.append(QJsonObject{{QStringLiteral("class"), QLatin1String(kind)},
                               {QStringLiteral("text"), text},
                               {QStringLiteral("accessible"), w->accessibleName()}});
    };
    for (const QAbstractButton* b : dialog.findChildren<QAbstractButton*>()) add(b, "button", b->text());
    for (const QLabel* l : dialog.findChildren<QLabel*>()) add(l, "label", l->text());
    // The rows of the file list, each cell as the list shows it.
    for (const QTreeView* view : dialog.findChildren<QTreeView*>()) {
        const QAbstractItemModel* model = view->model();
        if (!view->isVisible() || !model) continue;
        const QModelIndex root = view->rootIndex();
        for (int r = 0; r < model->rowCount(root); ++r) {
            QJsonArray cells;
            for (int c = 0; c < model->columnCount(root); ++c)
                cells.append(model->index(r, c, root).data(Qt::DisplayRole).toString());
            out.append(QJsonObject{{QStringLiteral("class"), QStringLiteral("row")}, {QStringLiteral("cells"), cells}});
        }
    }
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(QJsonDocument(out).toJson());
    f.commit();
}

// Qt's catalogue has no Chinese for the file list's own type names (a file of a known type shows
// its MIME description, which follows the default locale).
class FileTypeTexts final : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                      int /*n*/) const override {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
        if (qstrcmp(source, "Folder") == 0) return QStringLiteral("文件夹");
        if (qstrcmp(source, "Drive") == 0) return QStringLiteral("驱动器");
        if (qstrcmp(source, "File") == 0) return QStringLiteral("文件");
        return {};
    }
};

// The file list's sizes ("194 字节") and dates in the default locale. The file system model writes
// them in the system locale, which only the environment could change, and a locale the C library
// lacks there would upset the toolkit's text handling; Qt's translation plays no part in them.
class DefaultLocaleTexts final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        constexpr int kSizeColumn = 1;
        constexpr int kModifiedColumn = 3;
        if (role == Qt::DisplayRole && (index.column() == kSizeColumn || index.column() == kModifiedColumn))
            if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel())) {
                const QModelIndex source = mapToSource(index);
                if (index.column() == kModifiedColumn)
                    return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
                // A folder has no size, as the model shows it.
                if (files->isDir(source)) return QString();
                return QLocale().formattedDataSize(files->size(source));
            }
        return QIdentityProxyModel::data(index, role);
    }
};

// The Qt dialog, modal and over the owner when there is one. Only called with a display.
PickResult show_qt_dialog(const DialogJob& job, const std::vector<std::pair<std::string, std::string>>& types) {
    // The dialog's warnings must not reach our standard error.
    if (const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null_fd >= 0) {
        ::dup2(null_fd, 2);
        ::close(null_fd);
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Type names and dates in the interface's language, whatever the system's.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // The helper keeps no settings: the dialog's own (the folders visited) go to a place that
    // cannot hold a file, so nothing is read or written.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
    int argc = 1;
    char arg0[] = "murvale-dialog-helper";
    char* argv[] = {arg0, nullptr};
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    install_qt_chinese_translation(app);
    QCoreApplication::installTranslator(new FileTypeTexts(&app));

    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setProxyModel(new DefaultLocaleTexts(&dialog));
    dialog.setWindowTitle(QString::fromStdString(job.title));
    QStringList filters;
    for (const auto& [name, patterns] : types) filters << QString::fromStdString(qt_name_filter(name, patterns));
    switch (job.kind) {
        case DialogKind::open:
            dialog.setFileMode(QFileDialog::ExistingFile);
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setNameFilters(filters);
            if (const std::string folder = helper_folder(); !folder.empty()) {
                dialog.setDirectory(QString::fromStdString(folder));
            }
            break;
        case DialogKind::save:
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setNameFilters(filters);
            dialog.setDefaultSuffix(QStringLiteral("txt"));
            dialog.setDirectory(QString::fromStdString(save_folder()));
            dialog.selectFile(QString::fromStdString(job.save_name));
            break;
        case DialogKind::folder:
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly, true);
            break;
    }
    if (job.owner) {
        dialog.setWindowModality(Qt::WindowModal);
        dialog.winId();  // the native window must exist before it can name its owner
        if (QWindow* owner = QWindow::fromWinId(static_cast<WId>(*job.owner))) {
            dialog.windowHandle()->setTransientParent(owner);
        }
    }
    if (const QString tree = qEnvironmentVariable(kDialogTreeFileVariable); !tree.isEmpty()) {
        QTimer::singleShot(0, &dialog, [&dialog, tree] { write_control_texts(dialog, tree); });
        // Again once the file list has read its folder.
        if (auto* model = dialog.findChild<QFileSystemModel*>())
            QObject::connect(model, &QFileSystemModel::directoryLoaded, &dialog, [&dialog, tree] {
                QTimer::singleShot(0, &dialog, [&dialog, tree] { write_control_texts(dialog, tree); });
            });
    }
    if (dialog.exec() != QDialog::Accepted) return PickResult::cancelled();
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return PickResult::cancelled();
    // The file system's own bytes; a name that is not UTF-8 then cannot be written as a reply.
    return PickResult::chosen(QFile::encodeName(chosen.front()).toStdString());
}

PickResult show_dialog(const DialogJob& job) {
    XcbConnection display = open_display();
    if (job.owner && (!display || !window_exists(display.get(), *job.owner))) {
        return PickResult::failed(std::string(kOwnerGone));
    }
    std::vector<std::pair<std::string, std::string>> types;
    if (job.kind != DialogKind::folder) {
        auto parsed = parse_filter(job.filter);
        if (!parsed.ok()) return PickResult::failed(parsed.message());
        types = std::move(*parsed);
    }
    if (std::optional<PickResult> portal = show_portal_dialog(job, types)) return *portal;
    if (!display) return PickResult::failed(dialog_failure(job.kind, "无法连接到图形显示"));
    display.reset();
    return show_qt_dialog(job, types);
}

std::string read_standard_input(std::optional<std::string>& error) {
    std::string bytes;
    char buffer[8192];
    const std::size_t limit = kDialogRequestMaxBytes + 1;
    while (bytes.size() < limit) {
        const ssize_t n = ::read(0, buffer, std::min(sizeof buffer, limit - bytes.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EBADF) break;  // no standard input: an empty request
            error = os_error_text(errno);
            break;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

void write_reply(const PickResult& result) {
    const ReplyText reply = write_dialog_reply(result);
    std::string_view rest = reply.text;
    while (!rest.empty()) {
        const ssize_t n = ::write(1, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a failed write is not reported; nothing more is written
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string save_folder() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!docs.isEmpty() && QFileInfo(docs).isDir()) return docs.toStdString();
    return QDir::tempPath().toStdString();
}

std::string dialog_failure(DialogKind kind, std::string_view message, std::uint32_t code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", code);
    std::string out(prefix_of(kind));
    if (!message.empty()) {
        out += message;
        out += " (";
        out += hex;
        out += ")";
    } else {
        out += hex;
    }
    return out;
}

Result<DialogJob> job_of_request(const DialogRequest& request) {
    const bool nul_in_save_name = request.save_name && request.save_name->find('\0') != std::string::npos;
    if (request.version != 1 || request.title.find('\0') != std::string::npos || nul_in_save_name) {
        return make_error(std::string(kUnsupportedRequest));
    }
    DialogJob job;
    job.title = request.title;
    job.filter = request.filter;
    if (request.owner_hwnd && *request.owner_hwnd != 0) job.owner = request.owner_hwnd;
    if (request.pick_folder) {
        job.kind = DialogKind::folder;
    } else if (request.save_name) {
        job.kind = DialogKind::save;
        job.save_name = *request.save_name;
    }
    return job;
}

std::string qt_name_filter(std::string_view name, std::string_view patterns) {
    std::string out(name);
    out += " (";
    bool first = true;
    std::size_t pos = 0;
    while (pos <= patterns.size()) {
        std::size_t end = patterns.find(';', pos);
        if (end == std::string_view::npos) end = patterns.size();
        const std::string_view piece = text::trim_view(patterns.substr(pos, end - pos));
        pos = end + 1;
        if (piece.empty()) continue;
        if (!first) out += ' ';
        out += piece;
        first = false;
    }
    out += ')';
    return out;
}

int dialog_helper_main() {
    std::signal(SIGPIPE, SIG_IGN);
    std::optional<std::string> read_error;
    const std::string bytes = read_standard_input(read_error);
    const PickResult result = read_error ? PickResult::failed(*read_error) : answer_request(bytes, show_dialog);
    write_reply(result);
    return 0;
}

}  // namespace murvale::helper
