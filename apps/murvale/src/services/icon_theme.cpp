/*
 * Turns a kind key such as "folder" or "ext:.pdf" into 32 x 32 RGBA pixels.
 * ThemeIconSource::kind_icon gets candidate icon names from the MIME database, asks find_icon_file
 * for a file for each name in turn, and returns the first one that renders. The file search goes
 * through the start theme, its parents, hicolor and then the bare base folders, and parses a
 * theme's index on first use into a cache kept for the life of the source. Search and cache share
 * one mutex; rendering happens after it is released.
 */
#include "services/icon_theme.h"

#include "murvale/platform/file_gate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <cstring>
#include <cstdlib>

namespace murvale::app {

namespace {

// The order is a preference: within one folder a PNG wins over an SVG, and an SVG over an XPM.
const QStringList& icon_suffixes() {
    static const QStringList suffixes{QStringLiteral(".png"), QStringLiteral(".svg"), QStringLiteral(".xpm")};
    return suffixes;
}

// Theme files are outside files: a link among them may name the open library, whose locks any
// close of a descriptor of it would drop. So they are read whole through the gate and decoded
// from memory; nothing here hands Qt a path to open.
constexpr std::uint64_t kMaxThemeIndexBytes = 1u << 20;
constexpr std::uint64_t kMaxIconFileBytes = 8u << 20;

std::optional<QByteArray> read_through_gate(const QString& path, std::uint64_t max_bytes) {
    auto bytes = platform::read_outside_file(std::filesystem::path(QFile::encodeName(path).toStdString()),
                                             platform::OutsideOpen{max_bytes});
    if (!bytes.ok()) return std::nullopt;
    // QByteArray copies the bytes here, so the result outlives the buffer that was read, which
    // ends with this function.
    return QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()));
}

// The groups of an index.theme, each a map of its keys.
std::map<QString, std::map<QString, QString>> read_ini(const QString& path) {
    std::map<QString, std::map<QString, QString>> groups;
    const auto bytes = read_through_gate(path, kMaxThemeIndexBytes);
    if (!bytes) return groups;
    // Keys that come before the first header are filed under the empty group name.
    QString group;
    for (const QString& raw : QString::fromUtf8(*bytes).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        // The split is at the first '=', so a value may itself contain one. A line with no '='
        // (-1) or nothing before it (0) is skipped; a key repeated within a group keeps its last
        // value.
        const auto eq = line.indexOf(u'=');
        if (eq <= 0) continue;
        groups[group][line.left(eq).trimmed()] = line.mid(eq + 1).trimmed();
    }
    return groups;
}

// Qt reads its MIME data itself, from paths of its own; each file it may open is asked of the
// gate first. A link to the library among them leaves the types unknown rather than the locks lost.
bool mime_data_passes_gate() {
    static const char* const kFiles[] = {"mime.cache", "globs2", "globs", "magic", "types", "icons",
                                         "generic-icons", "aliases", "subclasses", "XMLnamespaces", "treemagic"};
    const QStringList dirs =
        QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("mime"), QStandardPaths::LocateDirectory);
    auto refused = [](const QString& file) {
        return platform::names_protected_file(std::filesystem::path(QFile::encodeName(file).toStdString()));
    };
    // One refused file fails the whole check, because QMimeDatabase cannot be told to leave out a
    // single file. The check has to come before the database is first used.
    for (const QString& dir : dirs) {
        for (const char* name : kFiles)
            if (refused(dir + u'/' + QLatin1String(name))) return false;
        const QDir packages(dir + QStringLiteral("/packages"));
        // System and Hidden widen the listing to special files and dot files, which QDir::Files
        // alone would leave unchecked.
        for (const QString& xml : packages.entryList({QStringLiteral("*.xml")}, QDir::Files | QDir::System | QDir::Hidden))
            if (refused(packages.filePath(xml))) return false;
    }
    return true;
}

QStringList split_list(const QString& value) {
    QStringList out;
    for (const QString& part : value.split(u',', Qt::SkipEmptyParts)) {
        const QString t = part.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

// A missing key and a value that is not a whole number both give the fallback, so "Size=abc" reads
// like no Size at all.
int int_value(const std::map<QString, QString>& keys, const char* name, int fallback) {
    auto it = keys.find(QString::fromLatin1(name));
    if (it == keys.end()) return fallback;
    bool ok = false;
    const int v = it->second.toInt(&ok);
    return ok ? v : fallback;
}

}  // namespace

QStringList icon_names_for_kind(const std::string& key) {
    QStringList names;
    // Without the MIME database each kind still gets one fixed name, so a theme that has these
    // common icons can still serve it.
    if (!mime_data_passes_gate()) {
        if (key == "folder") return {QStringLiteral("folder")};
        if (key == "url") return {QStringLiteral("text-html")};
        return {QStringLiteral("text-x-generic")};
    }
    QMimeDatabase db;
    QMimeType mime;
    if (key == "url") {
        mime = db.mimeTypeForName(QStringLiteral("text/html"));
    } else if (key == "folder") {
        names << QStringLiteral("folder");
        mime = db.mimeTypeForName(QStringLiteral("inode/directory"));
    } else if (key.rfind("ext:", 0) == 0) {
        // The text after "ext:" is appended as it stands, so the key must carry the dot:
        // "ext:.pdf" asks for "MurvaleType.pdf". No such file need exist, since MatchExtension
        // judges by the name alone.
        mime = db.mimeTypeForFile(QStringLiteral("MurvaleType") + QString::fromStdString(key.substr(4)),
                                  QMimeDatabase::MatchExtension);
    } else {
        mime = db.mimeTypeForFile(QStringLiteral("MurvaleFile"), QMimeDatabase::MatchExtension);
    }
    if (mime.isValid()) {
        // The type's own icon name goes before its generic one, so a theme with an exact icon
        // shows that and others fall back to the broader picture.
        if (!mime.iconName().isEmpty()) names << mime.iconName();
        if (!mime.genericIconName().isEmpty()) names << mime.genericIconName();
    }
    if (key != "folder" && key != "url") names << QStringLiteral("text-x-generic");
    // The generic name may equal one already listed; the first occurrence stays, which keeps the
    // best-first order and saves a second search.
    names.removeDuplicates();
    return names;
}

std::optional<IconPixels> render_icon_file(const QString& path) {
    QImage canvas(kIconSide, kIconSide, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    const auto bytes = read_through_gate(path, kMaxIconFileBytes);
    if (!bytes) return std::nullopt;
    const QString lower = path.toLower();
    if (lower.endsWith(QStringLiteral(".svg")) || lower.endsWith(QStringLiteral(".svgz"))) {
        QSvgRenderer renderer(*bytes);
        if (!renderer.isValid()) return std::nullopt;
        QPainter painter(&canvas);
        renderer.render(&painter, QRectF(0, 0, kIconSide, kIconSide));
    } else {
        QImage image = QImage::fromData(*bytes);
        if (image.isNull()) return std::nullopt;
        // The aspect ratio is kept and the image centred on the transparent canvas: 48 x 24
        // becomes 32 x 16 and is drawn at (0, 8), leaving 8 clear rows above and below.
        if (image.width() != kIconSide || image.height() != kIconSide)
            image = image.scaled(kIconSide, kIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&canvas);
        painter.drawImage((kIconSide - image.width()) / 2, (kIconSide - image.height()) / 2, image);
    }
    // Painting needs the premultiplied format for speed, but the result is plain RGBA, so this
    // conversion also divides the alpha back out. Both painters have ended with their blocks by
    // now, so nothing is still drawing on the canvas.
    const QImage rgba = canvas.convertToFormat(QImage::Format_RGBA8888);
    IconPixels pixels{};
    for (int y = 0; y < kIconSide; ++y)
        std::memcpy(pixels.data() + static_cast<std::size_t>(y) * kIconSide * 4, rgba.constScanLine(y), kIconSide * 4);
    return pixels;
}

ThemeIconSource::ThemeIconSource(QString theme, QStringList base_dirs)
    : theme_(std::move(theme)), base_dirs_(std::move(base_dirs)) {}

std::shared_ptr<ThemeIconSource> ThemeIconSource::for_desktop() {
    QString theme = QIcon::themeName();
    // Since find_icon_file tries hicolor last in any case, starting from it would add nothing;
    // "default" gives the chain another theme to begin with.
    if (theme.isEmpty() || theme == QStringLiteral("hicolor")) theme = QStringLiteral("default");
    QStringList bases;
    const QString home = QDir::homePath();
    bases << home + QStringLiteral("/.icons");
    // A variable that is set but empty counts as unset here and for XDG_DATA_DIRS below. With
    // neither set, the data folders are ~/.local/share/icons, /usr/local/share/icons and
    // /usr/share/icons, in that order.
    const char* data_home = std::getenv("XDG_DATA_HOME");
    bases << (data_home && *data_home ? QString::fromLocal8Bit(data_home) : home + QStringLiteral("/.local/share")) +
                 QStringLiteral("/icons");
    const char* data_dirs = std::getenv("XDG_DATA_DIRS");
    const QString dirs = data_dirs && *data_dirs ? QString::fromLocal8Bit(data_dirs)
                                                 : QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& d : dirs.split(u':', Qt::SkipEmptyParts)) bases << d + QStringLiteral("/icons");
    bases << QStringLiteral("/usr/share/pixmaps");
    return std::make_shared<ThemeIconSource>(theme, bases);
}

// Returns a pointer into themes_, which stays valid as other themes are added because std::map
// does not move its entries. The caller must hold mutex_, as find_icon_file does.
const ThemeIconSource::Theme* ThemeIconSource::load_theme(const QString& name) {
    // A stored nullopt is a remembered miss, so a theme without an index is not looked for on disk
    // again. Themes installed later are therefore not noticed by this source.
    if (auto it = themes_.find(name); it != themes_.end()) return it->second ? &*it->second : nullptr;
    Theme theme;
    theme.name = name;
    QString index;
    for (const QString& base : base_dirs_) {
        const QString root = base + u'/' + name;
        if (!QFileInfo(root).isDir()) continue;
        // A theme may be spread over several base folders. Every existing root is kept for the
        // file search, but only the first index.theme found describes them all, even if it lies in
        // a later root.
        theme.roots << root;
        if (index.isEmpty() && QFileInfo::exists(root + QStringLiteral("/index.theme")))
            index = root + QStringLiteral("/index.theme");
    }
    if (index.isEmpty()) {
        themes_[name] = std::nullopt;
        return nullptr;
    }
    // An index that cannot be read gives no groups; the theme is then cached with no directories
    // and no parents, and searches in it find nothing.
    const auto groups = read_ini(index);
    const auto head = groups.find(QStringLiteral("Icon Theme"));
    if (head != groups.end()) {
        if (auto it = head->second.find(QStringLiteral("Inherits")); it != head->second.end())
            theme.parents = split_list(it->second);
        if (auto it = head->second.find(QStringLiteral("Directories")); it != head->second.end()) {
            for (const QString& dir : split_list(it->second)) {
                const auto g = groups.find(dir);
                if (g == groups.end()) continue;
                // Directories for scaled displays are left out, since their icons hold more pixels
                // than Size says; a missing Scale means 1.
                if (int_value(g->second, "Scale", 1) != 1) continue;
                Directory d;
                d.path = dir;
                d.size = int_value(g->second, "Size", 0);
                // Size is read first because it is the default for both limits: a scalable
                // directory with only Size=48 spans 48 to 48.
                d.min_size = int_value(g->second, "MinSize", d.size);
                d.max_size = int_value(g->second, "MaxSize", d.size);
                d.threshold = int_value(g->second, "Threshold", 2);
                const auto type = g->second.find(QStringLiteral("Type"));
                const QString t = type == g->second.end() ? QStringLiteral("Threshold") : type->second;
                d.type = t == QStringLiteral("Fixed")      ? Directory::Type::fixed
                         : t == QStringLiteral("Scalable") ? Directory::Type::scalable
                                                           : Directory::Type::threshold;
                // A missing, zero or negative Size makes the directory unusable for matching, so
                // it is dropped.
                if (d.size > 0) theme.directories.push_back(d);
            }
        }
    }
    auto& slot = themes_[name];
    slot = std::move(theme);
    return &*slot;
}

// Searches twice: first the directories meant for 32 pixels, in index order, then all of them by
// distance. Fixed 24 is 8 away; threshold 48 with a margin of 2 covers 46 to 50 and is 14 away;
// scalable 16 to 256 matches outright.
QString ThemeIconSource::find_in_theme(const Theme& theme, const QString& name) const {
    auto matches = [](const Directory& d, int size) {
        switch (d.type) {
            case Directory::Type::fixed: return d.size == size;
            case Directory::Type::scalable: return d.min_size <= size && size <= d.max_size;
            case Directory::Type::threshold: return d.size - d.threshold <= size && size <= d.size + d.threshold;
        }
        return false;
    };
    auto distance = [](const Directory& d, int size) {
        switch (d.type) {
            case Directory::Type::fixed: return std::abs(d.size - size);
            case Directory::Type::scalable:
                if (size < d.min_size) return d.min_size - size;
                if (size > d.max_size) return size - d.max_size;
                return 0;
            case Directory::Type::threshold:
                if (size < d.size - d.threshold) return d.size - d.threshold - size;
                if (size > d.size + d.threshold) return size - d.size - d.threshold;
                return 0;
        }
        return 0;
    };
    auto file_in = [&](const Directory& d) -> QString {
        // Roots are the outer loop, so an XPM in an earlier root wins over a PNG in a later one.
        for (const QString& root : theme.roots)
            for (const QString& suffix : icon_suffixes()) {
                const QString f = root + u'/' + d.path + u'/' + name + suffix;
                if (QFileInfo::exists(f)) return f;
            }
        return {};
    };
    for (const Directory& d : theme.directories)
        if (matches(d, kIconSide))
            if (QString f = file_in(d); !f.isEmpty()) return f;
    QString best;
    int best_distance = INT32_MAX;
    for (const Directory& d : theme.directories) {
        const int dist = distance(d, kIconSide);
        // Skipping equal distances lets the earlier directory win a tie, and spares the disk
        // checks for any directory that could not improve the result.
        if (dist >= best_distance) continue;
        if (QString f = file_in(d); !f.isEmpty()) {
            best = f;
            best_distance = dist;
        }
    }
    return best;
}

// Goes depth first: with parents A and B, A's own ancestors are tried before B. `seen` is shared
// by the whole search, so themes that inherit each other in a circle end it instead of recursing
// forever.
QString ThemeIconSource::find_in_chain(const QString& theme_name, const QString& name, QStringList& seen) {
    if (seen.contains(theme_name)) return {};
    seen << theme_name;
    const Theme* theme = load_theme(theme_name);
    if (!theme) return {};
    if (QString f = find_in_theme(*theme, name); !f.isEmpty()) return f;
    const QStringList parents = theme->parents;  // the map may grow while the parents load
    for (const QString& parent : parents)
        if (QString f = find_in_chain(parent, name, seen); !f.isEmpty()) return f;
    return {};
}

QString ThemeIconSource::find_icon_file(const QString& name) {
    std::lock_guard lock(mutex_);
    QStringList seen;
    if (QString f = find_in_chain(theme_, name, seen); !f.isEmpty()) return f;
    // If hicolor was already visited as a parent, `seen` makes this call return empty at once.
    if (QString f = find_in_chain(QStringLiteral("hicolor"), name, seen); !f.isEmpty()) return f;
    // Unthemed icons lie directly in a base folder (/usr/share/pixmaps).
    for (const QString& base : base_dirs_)
        for (const QString& suffix : icon_suffixes()) {
            const QString f = base + u'/' + name + suffix;
            if (QFileInfo(f).isFile()) return f;
        }
    return {};
}

std::optional<IconPixels> ThemeIconSource::kind_icon(const std::string& key) {
    for (const QString& name : icon_names_for_kind(key)) {
        const QString file = find_icon_file(name);
        if (file.isEmpty()) continue;
        // A file that does not render sends the loop on to the next name; other files of the same
        // name are not tried.
        if (auto pixels = render_icon_file(file)) return pixels;
    }
    return std::nullopt;
}

std::shared_ptr<IconSource> default_icon_source() { return ThemeIconSource::for_desktop(); }

}  // namespace murvale::app
