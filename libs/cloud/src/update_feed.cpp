#include "murvale/cloud/update_feed.h"

#include "murvale/cloud/base64.h"
#include "murvale/core/text.h"
#include "murvale/sync/value.h"

#include <sodium.h>

#include <array>

namespace murvale::cloud {

namespace {

using sync::DuplicateKeys;
using sync::Value;
using sync::ValueRecord;

bool blank(std::string_view s) { return text::trim_view(s).empty(); }

template <std::size_t N>
std::optional<ValueRecord> open_record(const Value& v, const std::array<std::string_view, N>& fields,
                                       const DuplicateKeys& d) {
    auto r = ValueRecord::open(v, fields, ValueRecord::Rules{false, &d});
    if (!r) return std::nullopt;
    return std::move(*r);
}

#define MV_GET(out, expr)        \
    do {                         \
        auto got_ = (expr);      \
        if (!got_) return false; \
        out = std::move(*got_);  \
    } while (0)

bool read_artifact(const Value& v, const DuplicateKeys& d, UpdateArtifact& a) {
    static constexpr std::array<std::string_view, 5> f{"kind", "name", "path", "bytes", "sha256"};
    auto r = open_record(v, f, d);
    if (!r) return false;
    MV_GET(a.kind, r->string("kind"));
    MV_GET(a.name, r->string("name"));
    MV_GET(a.path, r->string("path"));
    MV_GET(a.bytes, r->u64("bytes"));
    MV_GET(a.sha256, r->string("sha256"));
    return true;
}

bool read_entry(const Value& v, const DuplicateKeys& d, UpdatePlatformEntry& e) {
    static constexpr std::array<std::string_view, 8> f{"version",     "release_sequence", "min_data_schema",
                                                       "notes_summary", "notes_url",      "install_cmd",
                                                       "scoop_cmd",     "artifacts"};
    auto r = open_record(v, f, d);
    if (!r) return false;
    MV_GET(e.version, r->string("version"));
    std::uint64_t n = 0;
    MV_GET(n, r->u64("release_sequence", UINT32_MAX));
    e.release_sequence = static_cast<std::uint32_t>(n);
    MV_GET(n, r->u64("min_data_schema", UINT32_MAX));
    e.min_data_schema = static_cast<std::uint32_t>(n);
    MV_GET(e.notes_summary, r->string("notes_summary"));
    MV_GET(e.notes_url, r->string("notes_url"));
    MV_GET(e.install_cmd, r->string("install_cmd"));
    MV_GET(e.scoop_cmd, r->opt_string("scoop_cmd"));
    const Value* artifacts = nullptr;
    MV_GET(artifacts, r->array("artifacts"));
    for (const Value& element : *artifacts) {
        UpdateArtifact a;
        if (!read_artifact(element, d, a)) return false;
        e.artifacts.push_back(std::move(a));
    }
    return true;
}

bool read_mirror(const Value& v, const DuplicateKeys& d, UpdateMirror& m) {
    static constexpr std::array<std::string_view, 4> f{"id", "region", "base_url", "priority"};
    auto r = open_record(v, f, d);
    if (!r) return false;
    MV_GET(m.id, r->string("id"));
    MV_GET(m.region, r->string("region"));
    MV_GET(m.base_url, r->string("base_url"));
    std::uint64_t n = 0;
    MV_GET(n, r->u64("priority", UINT32_MAX));
    m.priority = static_cast<std::uint32_t>(n);
    return true;
}

bool read_feed(const Value& v, const DuplicateKeys& d, UpdateFeed& feed) {
    static constexpr std::array<std::string_view, 8> f{"schema",        "product",       "channel", "key_id",
                                                       "generated_utc", "download_page", "mirrors", "platforms"};
    auto r = open_record(v, f, d);
    if (!r) return false;
    std::uint64_t schema = 0;
    MV_GET(schema, r->u64("schema", UINT32_MAX));
    feed.schema = static_cast<std::uint32_t>(schema);
    MV_GET(feed.product, r->string("product"));
    MV_GET(feed.channel, r->string("channel"));
    MV_GET(feed.key_id, r->string("key_id"));
    MV_GET(feed.generated_utc, r->string("generated_utc"));
    MV_GET(feed.download_page, r->string("download_page"));
    const Value* mirrors = nullptr;
    MV_GET(mirrors, r->array("mirrors"));
    for (const Value& element : *mirrors) {
        UpdateMirror m;
        if (!read_mirror(element, d, m)) return false;
        feed.mirrors.push_back(std::move(m));
    }
    const Value* platforms = nullptr;
    MV_GET(platforms, r->any("platforms"));
    if (!platforms->is_object()) return false;
    for (auto it = platforms->begin(); it != platforms->end(); ++it) {
        const auto& key = it.key();
        const std::string name(key.data(), key.size());
        // A platform named twice is as broken as any other repeated member.
        if (d.contains(*platforms, name)) return false;
        UpdatePlatformEntry e;
        if (!read_entry(it.value(), d, e)) return false;
        feed.platforms.emplace(name, std::move(e));
    }
    return true;
}

#undef MV_GET

}  // namespace

bool is_https_address(std::string_view s) {
    constexpr std::string_view scheme = "https://";
    if (s.substr(0, scheme.size()) != scheme || s.size() == scheme.size() || s[scheme.size()] == '/') return false;
    return !text::has_white_space_or_control(s);
}

Result<UpdateFeed> verify_update_feed(std::span<const unsigned char> feed, std::string_view signature_text,
                                      std::string_view expected_channel, std::string_view expected_key_id,
                                      const PublicKey& release_key) {
    if (feed.empty() || feed.size() > kMaxFeedBytes) return make_error("更新清单大小无效，已拒绝加载");

    auto signature = base64_decode(text::trim_view(signature_text));
    if (!signature) return make_error("更新签名解码失败，已拒绝加载");
    if (signature->size() != crypto_sign_BYTES) return make_error("更新签名长度无效，已拒绝加载");

    if (sodium_init() < 0 || crypto_core_ed25519_is_valid_point(release_key.data()) != 1)
        return make_error("更新公钥无效");

    // Nothing of the document is read before its exact bytes are known to be signed.
    const std::string_view prefix = update_signing_prefix();
    std::vector<unsigned char> message;
    message.reserve(prefix.size() + feed.size());
    message.insert(message.end(), prefix.begin(), prefix.end());
    message.insert(message.end(), feed.begin(), feed.end());
    if (crypto_sign_verify_detached(signature->data(), message.data(), message.size(), release_key.data()) != 0)
        return make_error("更新清单签名校验失败，已拒绝加载");

    DuplicateKeys duplicates;
    sync::ParseOptions options;
    options.duplicates = &duplicates;
    const auto parsed = sync::parse_value(platform::as_text(feed), options);
    UpdateFeed out;
    if (!parsed || !read_feed(*parsed, duplicates, out)) return make_error("更新清单 JSON 格式无效");

    if (out.schema != 1) return make_error("不支持的更新清单版本：" + std::to_string(out.schema));
    if (out.product != "Murvale") return make_error("更新清单产品不匹配：" + text::quoted_value(out.product));
    if (out.channel != expected_channel)
        return make_error("更新清单通道不匹配：期望 " + std::string(expected_channel) + "，实际 " + text::quoted_value(out.channel));
    if (out.key_id != expected_key_id)
        return make_error("更新清单签名密钥标识不匹配：期望 " + std::string(expected_key_id) + "，实际 " + text::quoted_value(out.key_id));
    if (!is_https_address(out.download_page)) return make_error("更新清单下载地址必须以 https:// 开头");
    if (out.mirrors.empty()) return make_error("更新清单缺少下载镜像配置");
    for (const auto& m : out.mirrors) {
        if (blank(m.id) || !is_https_address(m.base_url)) return make_error("更新清单镜像地址必须以 https:// 开头");
    }
    for (const auto& [name, entry] : out.platforms) {
        if (blank(entry.version)) return make_error("更新清单平台 " + text::quoted_value(name) + " 缺少版本号");
        if (!entry.notes_url.empty() && !is_https_address(entry.notes_url))
            return make_error("更新清单平台 " + text::quoted_value(name) + " 的更新说明链接必须以 https:// 开头");
    }
    return out;
}

}  // namespace murvale::cloud
