/*
 * Reads, writes and checks freedesktop .desktop files and locates the folders they live in. Text
 * passes through two layers of quoting: arguments are joined under the Exec rules, then the line
 * gets the escapes used for string values, and parsing undoes them in reverse order. The layer
 * class writes and flushes a temporary file, and a separate call renames it over the target. Its
 * load and save report failures as a step text with an HRESULT number translated from errno
 * values, some of them recovered from the message text of the file functions.
 */
#include "murvale/platform/desktop_entry.h"
#include "murvale/platform/file_gate.h"

#include "murvale/core/text.h"
#include "murvale/platform/file_layer.h"
#include "murvale/platform/fs.h"
#include "murvale/platform/known_folders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <utility>

namespace murvale::platform {

namespace {

constexpr std::string_view kGroup = "[Desktop Entry]";

// Characters that make an Exec argument need quotes.
bool needs_quotes(char c) {
    switch (c) {
        case ' ': case '\t': case '\n': case '"': case '\'': case '\\': case '>': case '<': case '~': case '|':
        case '&': case ';': case '$': case '*': case '?': case '#': case '(': case ')': case '`':
            return true;
        // The cast keeps UTF-8 bytes of 0x80 and above from counting as negative, which with a
        // signed char would put non-ASCII text in quotes.
        default: return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    }
}

// The escapes of every string value: backslash, line breaks, tabs, a leading space.
std::string escape_value(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            // parse_desktop_entry strips spaces after "=", so a leading space needs the escape to
            // survive a round trip.
            case ' ': out += i == 0 ? "\\s" : " "; break;
            default: out += c;
        }
    }
    return out;
}

std::string unescape_value(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        const char n = v[++i];
        switch (n) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default:  // not a string escape (";" of lists): both stay
                out += '\\';
                out += n;
        }
    }
    return out;
}

std::string percent_unescape(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        out += t[i];
        // Skips the second of a pair: "100%%" becomes "100%", and a single "%" stays.
        if (t[i] == '%' && i + 1 < t.size() && t[i + 1] == '%') ++i;
    }
    return out;
}

bool parse_bool(std::string_view v) { return v == "true"; }

// Runs after unescape_value, which leaves "\;" alone, so "a\;b;c;" gives "a;b" and "c". The final
// ";" adds no empty item, but ";;" in the middle gives one.
std::vector<std::string> split_list(std::string_view v) {
    std::vector<std::string> out;
    std::string cur;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == ';') {
            cur += ';';
            ++i;
        } else if (v[i] == ';') {
            out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += v[i];
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

Error step_error(std::string_view step, int err) { return make_error(hresult_error_text(step, hresult_from_errno(err))); }

// An environment value counts if it is an absolute path; otherwise the folder falls below HOME,
// which must be absolute too. With XDG_CONFIG_HOME unset and HOME=/home/u, the startup candidate
// is /home/u/.config/autostart. Both candidates pass through root_keeps_to_own_home.
Result<fs::path> home_based(const char* var, std::string_view fallback_below_home, std::string_view leaf) {
    const fs::path below_home = fs::path(fallback_below_home) / leaf;
    if (const char* v = std::getenv(var); v && *v == '/') return root_keeps_to_own_home(fs::path(v) / leaf, below_home);
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') return make_error(hresult_error_text("读取 Windows 已知目录", hresult_from_errno(ENOENT)));
    return root_keeps_to_own_home(fs::path(home) / below_home, below_home);
}

Result<std::string> read_entry_bytes(const fs::path& path, std::string_view step) {
    // Through the gate, which decides the size before anything is read; what it refuses keeps
    // the step's error code.
    GateRefusal why;
    auto bytes = read_outside_file(path, OutsideOpen{kMaxDesktopEntryBytes, Links::follow, kGateTooLarge}, &why);
    if (bytes.ok()) return bytes;
    // Each refusal is turned into an errno value so that step_error can give it an HRESULT number;
    // a system failure without a number counts as EIO.
    switch (why.code) {
        case GateCode::too_large: return step_error(step, EFBIG);
        case GateCode::own_library_file: return step_error(step, EACCES);
        case GateCode::not_regular_file: return step_error(step, EINVAL);
        case GateCode::replaced: return step_error(step, EBUSY);
        case GateCode::system: return step_error(step, why.os_error ? why.os_error : EIO);
        case GateCode::none: break;
    }
    return step_error(step, EIO);
}

// An Exec value split the way a POSIX shell quotes (what GLib's loader uses to find the program):
// no field codes, no "%%" undone. Nothing when the quoting does not close.
std::optional<std::vector<std::string>> shell_words(std::string_view v) {
    std::vector<std::string> out;
    std::string word;
    bool in_word = false;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word) out.push_back(std::exchange(word, {}));
            in_word = false;
            continue;
        }
        if (c == '#' && !in_word) {  // a comment to the end of the line
            while (i < v.size() && v[i] != '\n') ++i;
            continue;
        }
        // Set before the quotes are read, so that an empty pair such as '' still yields a word.
        in_word = true;
        if (c == '\\') {
            if (++i == v.size()) return std::nullopt;
            // A backslash before a line break joins the lines and adds nothing; before another
            // character it keeps that character.
            if (v[i] != '\n') word += v[i];
        } else if (c == '\'') {
            const auto end = v.find('\'', i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            word.append(v.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '"') {
            // Inside double quotes a backslash escapes just the five characters tested below;
            // before others it is kept as text.
            for (++i;; ++i) {
                if (i == v.size()) return std::nullopt;
                if (v[i] == '"') break;
                if (v[i] == '\\' && i + 1 < v.size() &&
                    (v[i + 1] == '"' || v[i + 1] == '\\' || v[i + 1] == '$' || v[i + 1] == '`' || v[i + 1] == '\n')) {
                    if (v[++i] != '\n') word += v[i];
                    continue;
                }
                word += v[i];
            }
        } else {
            word += c;
        }
    }
    if (in_word) out.push_back(std::move(word));
    return out;
}

class SystemDesktopEntryLayer final : public DesktopEntryLayer {
public:
    Result<fs::path> folder(DesktopFolder f) override { return desktop_folder_path(f); }
    std::vector<fs::path> common_folders() override { return common_programs_folders(); }

    Result<DesktopEntry> load(const fs::path& path) override {
        constexpr std::string_view step = "读取快捷方式";
        auto bytes = read_entry_bytes(path, step);
        if (!bytes) return bytes.error();
        auto entry = parse_desktop_entry(*bytes);
        // The parser's own message is dropped; callers see one step error for malformed content.
        if (!entry) return step_error(step, EINVAL);
        return entry;
    }

    Status check_loadable(const fs::path& path) override {
        auto bytes = read_entry_bytes(path, "读取快捷方式");
        if (!bytes) return bytes.error();
        return check_desktop_entry_loadable(*bytes);
    }

    // Writes, flushes and closes in that order, stopping at the first failure. The caller moves
    // the file into place through replace afterwards, so the target is not touched here.
    Status save(const fs::path& temp, const DesktopEntry& entry) override {
        constexpr std::string_view step = "保存快捷方式";
        auto text = format_desktop_entry(entry);
        if (!text) return step_error(step, EILSEQ);
        FileLayer& files = system_file_layer();
        auto file = files.create_new(temp);
        // The file layer reports errors as text, so the errno is read back from its "(os error N)"
        // part, with EIO if there is none.
        if (!file) return step_error(step, os_error_of(file.message()).value_or(EIO));
        Status st = (*file)->write(*text);
        if (st) st = (*file)->sync();
        if (st) st = (*file)->close();
        if (!st) {
            // The handle goes before the half-written file is deleted. If creation itself failed
            // nothing is deleted, since that path may belong to someone else.
            file->reset();
            (void)files.remove_file(temp);
            return step_error(step, os_error_of(st.message()).value_or(EIO));
        }
        return {};
    }

    Status replace(const fs::path& temp, const fs::path& target) override {
        FileLayer& files = system_file_layer();
        // Unlike in save, an error from the rename reaches the caller in the file layer's own
        // wording.
        MURVALE_TRY(files.rename_replace(temp, target));
        // The move is done; a folder that cannot be flushed does not undo it.
        (void)files.sync_dir(target.parent_path());
        return {};
    }

    Result<bool> remove(const fs::path& path) override { return system_file_layer().remove_file(path); }

    Status make_folders(const fs::path& path) override { return create_directory_tree(path); }
};

}  // namespace

// Exactly two characters: "%f" matches, "%%" and "a%f" do not.
bool is_exec_field_code(std::string_view t) {
    if (t.size() != 2 || t[0] != '%') return false;
    switch (t[1]) {
        case 'f': case 'F': case 'u': case 'U': case 'i': case 'c': case 'k':
        case 'd': case 'D': case 'n': case 'N': case 'v': case 'm':
            return true;
        default: return false;
    }
}

// A field code passes bare, since doubling its "%" would make it plain text. Other arguments get
// "%" doubled and are quoted where needed: 50% off becomes "50%% off" with the quotes, and an
// empty argument becomes a pair of quotes.
std::string quote_exec_argument(std::string_view arg) {
    if (is_exec_field_code(arg)) return std::string(arg);
    bool quote = arg.empty();
    for (char c : arg) quote = quote || needs_quotes(c);
    std::string out;
    out.reserve(arg.size() + 2);
    if (quote) out += '"';
    for (char c : arg) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        out += c;
        if (c == '%') out += '%';
    }
    if (quote) out += '"';
    return out;
}

std::string join_exec(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) {
        if (!out.empty()) out += ' ';
        out += quote_exec_argument(a);
    }
    return out;
}

// Splits at blanks outside quotes and removes the quoting, the reverse of join_exec. Quoted and
// bare pieces that touch form one argument: a"b c"d gives ab cd. An unclosed quote is an error; an
// empty value gives an empty list.
Result<std::vector<std::string>> split_exec(std::string_view v) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < v.size()) {
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
        if (i == v.size()) break;
        std::string token;
        bool quoted = false;
        while (i < v.size() && v[i] != ' ' && v[i] != '\t') {
            if (v[i] != '"') {
                token += v[i++];
                continue;
            }
            quoted = true;
            ++i;
            bool closed = false;
            while (i < v.size()) {
                const char c = v[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // Other characters after a backslash are kept together with it.
                if (c == '\\' && i < v.size() &&
                    (v[i] == '"' || v[i] == '`' || v[i] == '$' || v[i] == '\\')) {
                    token += v[i++];
                    continue;
                }
                token += c;
            }
            if (!closed) return make_error("Exec 的引号没有闭合");
        }
        if (!quoted && is_exec_field_code(token)) out.push_back(std::move(token));
        else out.push_back(percent_unescape(token));
    }
    return out;
}

Result<std::string> format_desktop_entry(const DesktopEntry& e) {
    auto valid = [](std::string_view s) { return text::is_valid_utf8(s); };
    bool ok = valid(e.type) && valid(e.name) && valid(e.comment) && (!e.path || valid(*e.path)) &&
              (!e.icon || valid(*e.icon));
    for (const auto& a : e.exec) ok = ok && valid(a);
    // A ";" inside a MIME type would read back as two types, so it is refused here.
    for (const auto& m : e.mime_types) ok = ok && valid(m) && m.find(';') == std::string::npos;
    if (!ok) return make_error("桌面入口的内容不是有效的 UTF-8 文本");
    std::string out(kGroup);
    // escape_value turns line breaks into the text "\n", so a value cannot start a key line of its
    // own.
    out += "\nType=" + escape_value(e.type);
    out += "\nVersion=1.4";
    out += "\nName=" + escape_value(e.name);
    if (!e.comment.empty()) out += "\nComment=" + escape_value(e.comment);
    // Backslashes are escaped twice: the argument a\b is quoted as "a\\b" and written as "a\\\\b".
    out += "\nExec=" + escape_value(join_exec(e.exec));
    if (e.path) out += "\nPath=" + escape_value(*e.path);
    if (e.icon) out += "\nIcon=" + escape_value(*e.icon);
    if (!e.mime_types.empty()) {
        out += "\nMimeType=";
        for (const auto& m : e.mime_types) out += escape_value(m) + ";";
    }
    if (e.no_display) out += "\nNoDisplay=true";
    if (e.hidden) out += "\nHidden=true";
    out += "\nTerminal=false\n";
    return out;
}

// Reads the [Desktop Entry] group and ignores other groups, comments, blank lines and localised
// keys. A second such group, a repeated key or a line without "=" in it fails the whole parse, as
// does an unclosed Exec quote. Missing keys are accepted: their fields keep the defaults, and the
// type is empty.
Result<DesktopEntry> parse_desktop_entry(std::string_view bytes) {
    if (!text::is_valid_utf8(bytes)) return make_error("桌面入口不是 UTF-8 文本");
    DesktopEntry e;
    e.type.clear();
    bool in_group = false, seen_group = false, seen_exec = false;
    std::vector<std::string> seen_keys;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            if (line.back() != ']') return make_error("桌面入口的组名无效");
            const bool ours = line == kGroup;
            if (ours && seen_group) return make_error("桌面入口的组重复");
            in_group = ours;
            seen_group = seen_group || ours;
            continue;
        }
        if (!in_group) continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) return make_error("桌面入口的行无效");
        std::string_view key = line.substr(0, eq);
        while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
        // Spaces around "=" belong to neither key nor value; trailing spaces of the value are
        // kept.
        std::string_view raw = line.substr(eq + 1);
        while (!raw.empty() && raw.front() == ' ') raw.remove_prefix(1);
        // Skipped before the duplicate check, so Name[de] and Name[fr] may stand beside Name.
        if (key.find('[') != std::string_view::npos) continue;  // a localised form
        for (const auto& k : seen_keys)
            if (k == key) return make_error("桌面入口的键重复：" + std::string(key));
        seen_keys.emplace_back(key);
        const std::string value = unescape_value(raw);
        if (key == "Type") e.type = value;
        else if (key == "Name") e.name = value;
        else if (key == "Comment") e.comment = value;
        else if (key == "Path") e.path = value;
        else if (key == "Icon") e.icon = value;
        else if (key == "NoDisplay") e.no_display = parse_bool(value);
        else if (key == "Hidden") e.hidden = parse_bool(value);
        else if (key == "MimeType") e.mime_types = split_list(value);
        else if (key == "Exec") {
            auto args = split_exec(value);
            if (!args) return args.error();
            e.exec = std::move(*args);
            seen_exec = true;
        }
    }
    if (!seen_group) return make_error("没有 [Desktop Entry] 组");
    (void)seen_exec;
    return e;
}

// Judges whether a desktop would start the entry by splitting Exec twice: as the Exec rules mean
// it (split_exec) and as a shell would (shell_words). Both must name the same program. It is laxer
// than parse_desktop_entry about structure: lines without "=" are passed over, and the last Exec
// line counts.
Status check_desktop_entry_loadable(std::string_view bytes) {
    std::string_view rest = bytes;
    std::optional<std::string> exec;
    bool in_group = false;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A tab counts here as well; entries written by format_desktop_entry carry it as "\t".
        for (unsigned char c : line)
            if (c < 0x20 || c == 0x7F) return make_error("桌面入口含有控制字符，桌面环境不会载入它");
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            in_group = line == kGroup;
            continue;
        }
        const auto eq = line.find('=');
        if (!in_group || eq == std::string_view::npos) continue;
        std::string_view key = line.substr(0, eq);
        while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
        if (key != "Exec") continue;
        std::string_view raw = line.substr(eq + 1);
        while (!raw.empty() && raw.front() == ' ') raw.remove_prefix(1);
        exec = unescape_value(raw);
    }
    if (!exec) return make_error("桌面入口没有 Exec 行，桌面环境无法启动它");
    auto meant = split_exec(*exec);
    auto seen = shell_words(*exec);
    if (!meant || meant->empty() || !seen || seen->empty())
        return make_error("桌面入口的 Exec 行无法按引号规则拆开，桌面环境不会载入它");
    // A path /opt/50%/app is written as /opt/50%%/app. split_exec gives back the single "%",
    // shell_words keeps both, so the program would not be found.
    if (seen->front() != meant->front()) {
        if (meant->front().find('%') != std::string::npos)
            return make_error("程序路径含有“%”，桌面环境按 Exec 行找不到程序：" + meant->front());
        return make_error("桌面环境从 Exec 行读到的程序与写入的不同：" + meant->front());
    }
    return {};
}

Result<fs::path> desktop_folder_path(DesktopFolder f) {
    switch (f) {
        case DesktopFolder::startup: return home_based("XDG_CONFIG_HOME", ".config", "autostart");
        case DesktopFolder::programs:
        // Programs and send-to entries share one folder, so callers cannot tell them apart by
        // place.
        case DesktopFolder::send_to: return home_based("XDG_DATA_HOME", ".local/share", "applications");
    }
    return make_error(hresult_error_text("读取 Windows 已知目录", 0x80070057u));
}

std::vector<fs::path> common_programs_folders() {
    const char* v = std::getenv("XDG_DATA_DIRS");
    // An empty variable counts as unset and gives the two usual system folders.
    const std::string dirs = v && *v ? v : "/usr/local/share:/usr/share";
    std::vector<fs::path> out;
    std::size_t start = 0;
    // The "<=" lets the empty text after a trailing colon run through once. Empty and relative
    // parts are dropped, so "/a::b:/c" gives /a/applications and /c/applications.
    while (start <= dirs.size()) {
        const auto colon = dirs.find(':', start);
        const std::string part = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!part.empty() && part.front() == '/') out.push_back(fs::path(part) / "applications");
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return out;
}

// Maps errno to a Win32 error of similar meaning and wraps it as an HRESULT by setting 0x8007 in
// the upper half: ENOENT becomes 0x80070002, EFBIG (223, hex DF) becomes 0x800700DF. Unlisted
// values give the general failure code.
std::uint32_t hresult_from_errno(int err) {
    std::uint32_t code = 0;
    switch (err) {
        case ENOENT: code = 2; break;
        case ENOTDIR: code = 3; break;
        case EMFILE: case ENFILE: code = 4; break;
        case EACCES: case EPERM: case EISDIR: code = 5; break;
        case EBADF: code = 6; break;
        case ENOMEM: return 0x8007000Eu;
        case EXDEV: code = 17; break;
        case EROFS: code = 19; break;
        case EBUSY: case ETXTBSY: code = 32; break;
        case EEXIST: code = 80; break;
        case EINVAL: case EILSEQ: code = 87; break;
        case ENOSPC: case EDQUOT: code = 112; break;
        case ENOTEMPTY: code = 145; break;
        case ENAMETOOLONG: code = 206; break;
        case EFBIG: code = 223; break;  // ERROR_FILE_TOO_LARGE
        case ELOOP: code = 1921; break;  // ERROR_CANT_RESOLVE_FILENAME
        case EIO: code = 1117; break;    // ERROR_IO_DEVICE
        default: return 0x80004005u;     // E_FAIL
    }
    return 0x80070000u | code;
}

std::string hresult_error_text(std::string_view step, std::uint32_t hr) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", hr);
    return std::string(step) + "失败：0x" + hex;
}

// Takes the last "(os error " in the message, since a file name earlier in the text could contain
// the same words. A message ending in "(os error 13)" gives 13; without a digit there the result
// is empty.
std::optional<int> os_error_of(std::string_view message) {
    constexpr std::string_view tag = "(os error ";
    const auto at = message.rfind(tag);
    if (at == std::string_view::npos) return std::nullopt;
    int value = 0;
    std::size_t i = at + tag.size();
    if (i >= message.size() || message[i] < '0' || message[i] > '9') return std::nullopt;
    for (; i < message.size() && message[i] >= '0' && message[i] <= '9'; ++i) value = value * 10 + (message[i] - '0');
    return value;
}

bool is_sharing_failure(int err) { return err == EBUSY || err == ETXTBSY; }

DesktopEntryLayer& system_desktop_entry_layer() {
    // Built on first use and shared by the whole process; the class holds no state of its own.
    static SystemDesktopEntryLayer layer;
    return layer;
}

}  // namespace murvale::platform
