#include "murvale/core/cli.h"

#include "murvale/core/os_error.h"
#include "murvale/core/text.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

namespace murvale::cli {

bool has_cli_flag(const Args& args, std::string_view flag) {
    for (const auto& a : args)
        if (a == flag) return true;
    return false;
}

std::optional<std::string> find_cli_option_value(const Args& args, std::string_view option) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != option) continue;
        // Only the first occurrence counts, even when it has no value.
        if (i + 1 < args.size()) return args[i + 1];
        return std::nullopt;
    }
    return std::nullopt;
}

bool is_release_check_mode(const Args& args) {
    return has_cli_flag(args, "--check-update-manifest") || has_cli_flag(args, "--verify-update-bundle");
}

std::optional<std::string> sync_server_override(const Args& args) {
    auto value = find_cli_option_value(args, "--sync-server");
    if (!value) return std::nullopt;
    std::string address = text::trim(*value);
    if (address.empty()) return std::nullopt;
    if (address.size() > 1 && address.starts_with("--")) return std::nullopt;
    return address;
}

Status check_sync_server_override(const Args& args) {
    const auto value = find_cli_option_value(args, "--sync-server");
    if (value && text::has_control(*value)) return make_error("同步服务地址无效：" + text::quoted_value(*value));
    return ok_status();
}

Result<DropPreviewOptions> parse_drop_preview_options(const std::optional<std::string>& target,
                                                      const std::optional<std::string>& delay) {
    DropPreviewOptions out;
    const std::string target_text = target.value_or("launcher");
    if (target_text == "manager") {
        out.target_is_manager = true;
    } else if (target_text != "launcher") {
        return make_error("--drop-target 只能是 launcher 或 manager");
    }

    const std::string delay_text = delay.value_or("0");
    const Error delay_error = make_error("--drop-preview-delay-ms 必须是 0 到 10000 的整数");
    std::string_view digits = delay_text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return delay_error;
    std::uint64_t ms = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return delay_error;
        // Anything above the limit is refused, so stop before the number could overflow.
        ms = ms * 10 + static_cast<std::uint64_t>(c - '0');
        if (ms > static_cast<std::uint64_t>(kMaxDropPreviewDelay.count())) return delay_error;
    }
    out.delay = std::chrono::milliseconds(ms);
    return out;
}

Result<DropPreviewOptions> parse_drop_preview_options(const Args& args) {
    return parse_drop_preview_options(find_cli_option_value(args, "--drop-target"),
                                      find_cli_option_value(args, "--drop-preview-delay-ms"));
}

namespace {

// The system's rendering of an error: its message and the code.
std::string system_text(int err) { return os_error_text(err); }

Status write_report_file(const std::filesystem::path& path, const std::string& text) {
    const auto parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) return make_error(system_text(ec.value()));
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return make_error(system_text(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const int write_err = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written) return make_error(system_text(write_err ? write_err : EIO));
    if (!closed) return make_error(system_text(errno ? errno : EIO));
    return {};
}

}  // namespace

Status write_update_report(const Args& args, const json::Json& verdict, std::ostream& out) {
    auto text = json::write(verdict, json::WriteOptions{true, false});
    if (!text) return text.error();
    if (auto path = find_cli_option_value(args, "--update-report")) {
        MURVALE_TRY(write_report_file(*path, *text));
    }
    out << *text << '\n';
    out.flush();
    return {};
}

Status write_update_report(const Args& args, const json::Json& verdict) {
    return write_update_report(args, verdict, std::cout);
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    std::size_t start = 0;
    while (true) {
        const auto lf = text.find('\n', start);
        std::string_view piece = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        lines.emplace_back(piece);
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return lines;
}

}  // namespace murvale::cli
