#pragma once
// The icon source of this system: the file-type icon of a kind of item, from its MIME type
// (QMimeDatabase) and the freedesktop icon theme, looked up and rendered on the icon thread into
// 32 x 32 RGBA pixels. Only QImage and QSvgRenderer are used there, which are safe off the UI
// thread; QIcon is not. Theme and icon files are read through the file gate and decoded from memory.
//
// Drive paths ("C:\...") name nothing here: no drive counts as fixed, so a "file:" key gets the
// icon of its extension.

#include "services/icon_cache.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace murvale::app {

// The icon names tried for a kind key, best first.
QStringList icon_names_for_kind(const std::string& key);

// Renders an image file (PNG, XPM, SVG, ...) into 32 x 32 RGBA; nothing when it cannot be read
// or the gate refuses it.
std::optional<IconPixels> render_icon_file(const QString& path);

class ThemeIconSource final : public IconSource {
public:
    // `theme`: the theme to start from (the desktop's, read on the UI thread); `base_dirs`: the
    // folders that hold themes, searched in order.
    ThemeIconSource(QString theme, QStringList base_dirs);

    // The desktop's theme (falling back to "default", whose index inherits the distribution's
    // theme) and the freedesktop base folders ($HOME/.icons, $XDG_DATA_HOME/icons,
    // $XDG_DATA_DIRS/icons, /usr/share/pixmaps). UI thread.
    static std::shared_ptr<ThemeIconSource> for_desktop();

    bool drive_is_fixed(std::string_view) override { return false; }
    std::optional<IconPixels> file_icon(const std::string&) override { return std::nullopt; }
    std::optional<IconPixels> kind_icon(const std::string& key) override;

    // The file of an icon in the theme chain (the theme, its parents, hicolor, then unthemed
    // folders); empty when none.
    QString find_icon_file(const QString& name);

private:
    struct Directory {
        QString path;  // relative to the theme folder
        int size = 0;
        int min_size = 0;
        int max_size = 0;
        int threshold = 2;
        enum class Type { fixed, scalable, threshold } type = Type::threshold;
    };
    struct Theme {
        QString name;
        QStringList roots;  // <base>/<name> folders that exist
        QStringList parents;
        std::vector<Directory> directories;
    };

    const Theme* load_theme(const QString& name);
    QString find_in_theme(const Theme& theme, const QString& name) const;
    QString find_in_chain(const QString& theme, const QString& name, QStringList& seen);

    QString theme_;
    QStringList base_dirs_;
    std::mutex mutex_;  // the icon thread is the only user; tests may call from theirs
    std::map<QString, std::optional<Theme>> themes_;
};

}  // namespace murvale::app
