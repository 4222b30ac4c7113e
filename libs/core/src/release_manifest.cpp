/*
 * Reads a release manifest from JSON, checks it, compares it with the current version and can
 * write the result back as JSON. validate_release_manifest drives the work: read_manifest settles
 * the shape, then come the checks between fields, the artifacts and the signing rules, and last
 * the disposition. The first failure ends the run, so the order of the checks decides which
 * message is reported. Signature states are what the manifest declares; nothing here opens an
 * artifact.
 */
#include "murvale/core/release_manifest.h"

#include "murvale/core/text.h"

#include <limits>
#include <set>

namespace murvale {

namespace {

// Upper limit for the numbers that read_manifest narrows to 32 bits. Without it 4294967296 would
// become 0 in the cast.
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
// Marks failures of parsing and shape; the later checks in validate_release_manifest report
// without it.
constexpr std::string_view kJsonPrefix = "发布元数据 JSON 无效：";

// Takes the value of a read, or returns its failure behind the JSON prefix.
#define MURVALE_READ(var, expr)                                                  \
    auto var##_read = (expr);                                                   \
    if (!var##_read) return make_error(std::string(kJsonPrefix) + var##_read.message()); \
    auto var = std::move(*var##_read)

// Only the first "{}" is replaced, and the search is over before the value goes in, so braces
// inside the value are left alone. A pattern without "{}" comes back unchanged.
std::string fill(std::string_view pattern, std::string_view value) {
    std::string out(pattern);
    const std::size_t at = out.find("{}");
    if (at != std::string::npos) out.replace(at, 2, text::quoted_value(value));
    return out;
}

bool blank(std::string_view s) { return text::trim_view(s).empty(); }

// Checks only that the fields are there with the right types. What the strings may say is decided
// in validate_release_manifest.
Result<ReleaseTrust> read_trust(const json::Json& value) {
    static const json::RecordSpec spec{
        "struct ReleaseTrust",
        {"metadata_signature", "artifact_signature", "expected_publisher", "network_auto_update", "note"}};
    // MURVALE_READ expands to several statements and declares two locals, here rec_read and rec. A
    // name can therefore be used once per scope, and the macro cannot be the body of an if without
    // braces.
    MURVALE_READ(rec, json::Record::open(value, spec, "trust"));
    ReleaseTrust t;
    MURVALE_READ(metadata, rec.string("metadata_signature"));
    MURVALE_READ(artifact, rec.string("artifact_signature"));
    MURVALE_READ(publisher, rec.string("expected_publisher"));
    MURVALE_READ(network, rec.boolean("network_auto_update"));
    MURVALE_READ(note, rec.string("note"));
    t.metadata_signature = std::move(metadata);
    t.artifact_signature = std::move(artifact);
    t.expected_publisher = std::move(publisher);
    t.network_auto_update = network;
    t.note = std::move(note);
    return t;
}

Result<ReleaseNotes> read_notes(const json::Json& value) {
    static const json::RecordSpec spec{"struct ReleaseNotes", {"name", "bytes", "sha256"}};
    MURVALE_READ(rec, json::Record::open(value, spec, "release_notes"));
    ReleaseNotes n;
    MURVALE_READ(name, rec.string("name"));
    MURVALE_READ(bytes, rec.u64("bytes"));
    MURVALE_READ(sha, rec.string("sha256"));
    n.name = std::move(name);
    n.bytes = bytes;
    n.sha256 = std::move(sha);
    return n;
}

// The index goes into the record's path, so the second entry is read as "artifacts[1]".
Result<ReleaseArtifact> read_artifact(const json::Json& value, std::size_t index) {
    static const json::RecordSpec spec{"struct ReleaseArtifact",
                                       {"kind", "name", "bytes", "sha256", "authenticode", "contained_exe"}};
    MURVALE_READ(rec, json::Record::open(value, spec, "artifacts[" + std::to_string(index) + "]"));
    ReleaseArtifact a;
    MURVALE_READ(kind, rec.string("kind"));
    MURVALE_READ(name, rec.string("name"));
    MURVALE_READ(bytes, rec.u64("bytes"));
    MURVALE_READ(sha, rec.string("sha256"));
    MURVALE_READ(authenticode, rec.string("authenticode"));
    // Null counts as absent here, which matches manifest_json writing null when there is no value.
    MURVALE_READ(contained, rec.opt_string("contained_exe", json::NullIs::absent));
    a.kind = std::move(kind);
    a.name = std::move(name);
    a.bytes = bytes;
    a.sha256 = std::move(sha);
    a.authenticode = std::move(authenticode);
    a.contained_exe = std::move(contained);
    return a;
}

// The result has the right shape but is not yet validated: an unknown schema or an empty artifact
// list still passes here.
Result<ReleaseManifest> read_manifest(std::string_view bytes) {
    auto parsed = json::parse_strict(bytes);
    if (!parsed) return make_error(std::string(kJsonPrefix) + parsed.message());
    static const json::RecordSpec spec{
        "struct ReleaseManifest",
        {"schema", "product", "version", "channel", "release_sequence", "arch", "git_commit", "git_dirty",
         "generated_utc", "data_schema", "trust", "release_notes", "artifacts"}};
    MURVALE_READ(rec, json::Record::open(*parsed, spec));
    ReleaseManifest m;
    MURVALE_READ(schema, rec.u64("schema", 0, kU32Max));
    MURVALE_READ(product, rec.string("product"));
    MURVALE_READ(version, rec.string("version"));
    MURVALE_READ(channel, rec.string("channel"));
    MURVALE_READ(sequence, rec.u64("release_sequence", 0, kU32Max));
    MURVALE_READ(arch, rec.string("arch"));
    MURVALE_READ(commit, rec.string("git_commit"));
    MURVALE_READ(dirty, rec.boolean("git_dirty"));
    MURVALE_READ(generated, rec.string("generated_utc"));
    MURVALE_READ(data_schema, rec.u64("data_schema", 0, kU32Max));
    MURVALE_READ(trust_value, rec.value("trust"));
    // Called without MURVALE_READ, which would put the JSON prefix in front a second time.
    auto trust = read_trust(*trust_value);
    if (!trust) return trust.error();
    MURVALE_READ(notes_value, rec.value("release_notes"));
    auto notes = read_notes(*notes_value);
    if (!notes) return notes.error();
    MURVALE_READ(artifacts, rec.array("artifacts"));
    m.schema = static_cast<std::uint32_t>(schema);
    m.product = std::move(product);
    m.version = std::move(version);
    m.channel = std::move(channel);
    m.release_sequence = static_cast<std::uint32_t>(sequence);
    m.arch = std::move(arch);
    m.git_commit = std::move(commit);
    m.git_dirty = dirty;
    m.generated_utc = std::move(generated);
    m.data_schema = static_cast<std::uint32_t>(data_schema);
    m.trust = std::move(*trust);
    m.release_notes = std::move(*notes);
    std::size_t index = 0;
    for (const json::Json& item : *artifacts) {
        // Errors of nested reads already carry the prefix.
        auto artifact = read_artifact(item, index++);
        if (!artifact) return artifact.error();
        m.artifacts.push_back(std::move(*artifact));
    }
    return m;
}

// The two sets are shared by all calls for one manifest. They catch duplicates across artifacts,
// and the caller afterwards uses kinds to see that both required kinds were present.
Status check_artifact(const ReleaseArtifact& a, const std::string& version, std::set<std::string>& names,
                      std::set<std::string>& kinds) {
    MURVALE_TRY(validate_file_name(a.name, "artifact"));
    // A SHA-256 is 256 bits, hence 64 digits of 4 bits each. Only the form is checked, not the
    // hash of a file.
    if (a.bytes == 0 || !is_hex_digits(a.sha256, 64)) return make_error(fill("artifact {} 的大小或 SHA-256 无效", a.name));
    if (a.authenticode != "authenticode-signed" && a.authenticode != "unsigned")
        return make_error(fill("artifact {} 的 Authenticode 状态无效", a.name));
    // insert returns false in second when the value was already there. Two identical entries are
    // reported by name, since names are tested before kinds.
    if (!names.insert(a.name).second) return make_error(fill("artifact 名称重复：{}", a.name));
    if (!kinds.insert(a.kind).second) return make_error(fill("artifact kind 重复：{}", a.kind));
    if (a.kind == "portable") {
        // The version text is put into the expected name as it stands and the comparison is exact,
        // including case.
        if (a.name != "Murvale-" + version + "-Windows-x64-Portable.zip")
            return make_error(fill("portable artifact 文件名与版本不一致：{}", a.name));
        // An empty optional is unequal to one holding a value, so a missing contained_exe is
        // refused here just like a wrong name.
        if (a.contained_exe != std::optional<std::string>("murvale.exe"))
            return make_error("portable artifact 必须声明 contained_exe=murvale.exe");
    } else if (a.kind == "installer") {
        if (a.name != "Murvale-" + version + "-Windows-x64-Setup.exe")
            return make_error(fill("installer artifact 文件名与版本不一致：{}", a.name));
        // Tests presence, not content: even an empty string is refused.
        if (a.contained_exe) return make_error("installer artifact 不应声明 contained_exe");
    } else {
        return make_error(fill("不支持的 artifact kind：{}", a.kind));
    }
    return ok_status();
}

}  // namespace

// These names are written out by intake_json, so changing one changes that output. The return
// after the switch covers a value outside the named enumerators.
std::string_view disposition_name(ReleaseDisposition disposition) {
    switch (disposition) {
        case ReleaseDisposition::upgrade_available: return "upgrade_available";
        case ReleaseDisposition::same_version: return "same_version";
        case ReleaseDisposition::downgrade_blocked: return "downgrade_blocked";
        case ReleaseDisposition::channel_mismatch: return "channel_mismatch";
        case ReleaseDisposition::data_schema_downgrade_blocked: return "data_schema_downgrade_blocked";
    }
    return "same_version";
}

// Accepts both letter cases and does not unify them. Empty text passes only for a count of 0.
bool is_hex_digits(std::string_view text, std::size_t count) {
    if (text.size() != count) return false;
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

// The policy has the form kind:value. The split is at the first colon, so a pattern may contain
// more of them: "subject-regex:a:b" has the value "a:b". The kind is matched exactly, including
// case.
bool is_expected_publisher_configured(std::string_view policy) {
    const std::string_view text = text::trim_view(policy);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view kind = text.substr(0, colon);
    const std::string_view value = text.substr(colon + 1);
    // The value is not trimmed after the colon, so a space there makes 41 characters and the check
    // fails.
    if (kind == "thumbprint") return is_hex_digits(value, 40);
    // The pattern only has to be non-blank; it is not compiled here.
    if (kind == "subject-regex") return !blank(value);
    return false;
}

// The name must be a single path component. Both separators are refused on every platform, and "."
// and ".." only as whole names, so "a..b" passes.
Status validate_file_name(std::string_view name, std::string_view label) {
    bool bad = name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
               name.find('\\') != std::string_view::npos || text::has_control(name);
    if (bad) return make_error(std::string(label) + " 文件名无效：" + text::quoted_value(name));
    return ok_status();
}

// An error means that the manifest is refused. A candidate that is older or from another channel
// still succeeds and is told apart by the disposition.
Result<ReleaseIntake> validate_release_manifest(std::string_view bytes, std::string_view current_version,
                                                std::uint32_t current_data_schema, ReleaseChannel expected_channel,
                                                std::string_view expected_arch) {
    auto read = read_manifest(bytes);
    if (!read) return read.error();
    // A reference into read, whose content is moved into the result at the very end; anything that
    // needs m must come before that.
    ReleaseManifest& m = *read;
    if (m.schema != 2) return make_error("不支持的 release manifest schema：" + std::to_string(m.schema));
    if (m.product != "Murvale") return make_error("发布产品不匹配：" + text::quoted_value(m.product));
    if (m.arch != expected_arch) return make_error("发布架构不匹配：" + text::quoted_value(m.arch));
    if (!is_hex_digits(m.git_commit, 40)) return make_error("release manifest 的 git_commit 必须是 40 位十六进制提交 ID");
    if (blank(m.generated_utc)) return make_error("release manifest 缺少 generated_utc");
    // The parsed version is the yardstick for the next checks: the channel and release_sequence
    // stated in the manifest must agree with it. The comparisons further down can then rely on the
    // parsed values alone.
    auto candidate = parse_version(m.version);
    if (!candidate) return candidate.error();
    if (m.channel != channel_name(candidate->channel)) return make_error("release manifest channel 与 version 不一致");
    if (m.release_sequence != candidate->release_sequence)
        return make_error("release manifest release_sequence 与 version 不一致");
    if (m.data_schema == 0) return make_error("release manifest data_schema 必须大于 0");
    if (m.trust.artifact_signature != "authenticode")
        return make_error("当前只支持 Authenticode artifact signature policy");
    // A manifest without a metadata signature has to say so with "none"; blank text is refused.
    if (blank(m.trust.metadata_signature)) return make_error("metadata_signature 声明不能为空");
    if (blank(m.trust.note)) return make_error("release trust note 不能为空");
    MURVALE_TRY(validate_file_name(m.release_notes.name, "release notes"));
    if (m.release_notes.name != "Murvale-" + m.version + "-release-notes.md")
        return make_error("release notes 文件名与版本不一致：" + text::quoted_value(m.release_notes.name));
    if (m.release_notes.bytes == 0 || !is_hex_digits(m.release_notes.sha256, 64))
        return make_error("release notes 大小或 SHA-256 无效");
    std::set<std::string> names, kinds;
    for (const ReleaseArtifact& a : m.artifacts) MURVALE_TRY(check_artifact(a, m.version, names, kinds));
    // Equality demands both kinds and nothing else. As check_artifact refuses a repeated kind,
    // this also means exactly two artifacts; an empty list leaves kinds empty and fails here.
    if (kinds != std::set<std::string>{"installer", "portable"})
        return make_error("release manifest 必须且只能包含 portable 与 installer 两类 artifact");
    bool all_signed = true;
    // One "unsigned" artifact makes this false. The loop cannot run over an empty list, which the
    // check of kinds has already refused.
    for (const ReleaseArtifact& a : m.artifacts) all_signed = all_signed && a.authenticode == "authenticode-signed";
    const bool configured = is_expected_publisher_configured(m.trust.expected_publisher);
    const bool rc_or_stable = candidate->require_signed;
    if (rc_or_stable && m.git_dirty) return make_error("RC/Stable release manifest 拒绝 git_dirty=true 的未提交来源");
    // Versions that do not require signing get past this with unsigned artifacts or without a
    // publisher; the two flags are then just reported in the result.
    if (rc_or_stable && !(all_signed && configured))
        return make_error("RC/Stable release metadata 必须声明全部 artifact 已签名且配置 expected publisher");
    // For versions that require signing, the check above has already established the other two
    // conditions. What remains is to refuse network_auto_update for all other versions, even if
    // they are fully signed and have a publisher.
    if (m.trust.network_auto_update && !(rc_or_stable && all_signed && configured))
        return make_error("可信网络更新只能用于已签名 RC/Stable 且必须配置 expected publisher");
    // Parsed after the manifest checks, so a fault in the manifest is reported before a bad
    // current_version.
    auto current = parse_version(current_version);
    if (!current) return current.error();

    // The tests for the disposition run in a fixed order: channel, data schema, then sequence.
    // With sequence 12 against 10 but data schema 3 against 4, the result is
    // data_schema_downgrade_blocked although the candidate is newer.
    ReleaseIntake intake;
    intake.current = std::move(*current);
    // The local candidate is moved from here, so the code below reads intake.candidate instead.
    intake.candidate = std::move(*candidate);
    // Any text other than exactly "none" counts as declared.
    intake.metadata_signed = m.trust.metadata_signature != "none";
    intake.artifacts_all_claim_signed = all_signed;
    intake.expected_publisher_configured = configured;
    intake.network_auto_update = m.trust.network_auto_update;
    // Information only: a disposition never refuses the manifest.
    if (intake.candidate.channel != expected_channel)
        intake.disposition = ReleaseDisposition::channel_mismatch;
    else if (m.data_schema < current_data_schema)
        intake.disposition = ReleaseDisposition::data_schema_downgrade_blocked;
    else if (intake.candidate.release_sequence < intake.current.release_sequence)
        intake.disposition = ReleaseDisposition::downgrade_blocked;
    else if (intake.candidate.release_sequence == intake.current.release_sequence)
        intake.disposition = ReleaseDisposition::same_version;
    else
        intake.disposition = ReleaseDisposition::upgrade_available;
    // Must stay after the last use of m, as the disposition still reads m.data_schema.
    intake.manifest = std::move(m);
    return intake;
}

// Writes the same keys that read_manifest and its nested readers expect. A new field has to be
// added to the record spec, the reader and this function together.
json::Json manifest_json(const ReleaseManifest& m) {
    json::Json out = json::Json::object();
    out["schema"] = m.schema;
    out["product"] = m.product;
    out["version"] = m.version;
    out["channel"] = m.channel;
    out["release_sequence"] = m.release_sequence;
    out["arch"] = m.arch;
    out["git_commit"] = m.git_commit;
    out["git_dirty"] = m.git_dirty;
    out["generated_utc"] = m.generated_utc;
    out["data_schema"] = m.data_schema;
    out["trust"] = {{"metadata_signature", m.trust.metadata_signature},
                    {"artifact_signature", m.trust.artifact_signature},
                    {"expected_publisher", m.trust.expected_publisher},
                    {"network_auto_update", m.trust.network_auto_update},
                    {"note", m.trust.note}};
    out["release_notes"] = {
        {"name", m.release_notes.name}, {"bytes", m.release_notes.bytes}, {"sha256", m.release_notes.sha256}};
    json::Json artifacts = json::Json::array();
    for (const ReleaseArtifact& a : m.artifacts) {
        json::Json item = json::Json::object();
        item["kind"] = a.kind;
        item["name"] = a.name;
        item["bytes"] = a.bytes;
        item["sha256"] = a.sha256;
        item["authenticode"] = a.authenticode;
        // The key is written even without a value, as null. Both arms are made json::Json because
        // the conditional needs one common type.
        item["contained_exe"] = a.contained_exe ? json::Json(*a.contained_exe) : json::Json(nullptr);
        artifacts.push_back(std::move(item));
    }
    out["artifacts"] = std::move(artifacts);
    return out;
}

json::Json version_json(const ReleaseVersion& v) {
    return {{"channel", channel_name(v.channel)},
            {"release_sequence", v.release_sequence},
            {"require_signed", v.require_signed},
            {"version", v.version}};
}

json::Json intake_json(const ReleaseIntake& intake) {
    json::Json out = json::Json::object();
    out["candidate"] = version_json(intake.candidate);
    out["current"] = version_json(intake.current);
    out["disposition"] = disposition_name(intake.disposition);
    out["manifest"] = manifest_json(intake.manifest);
    // This block holds the conclusions of the validation, not the manifest's own trust record,
    // which is under "manifest". So metadata_signature is reduced to "declared" or "none" here.
    out["trust"] = {{"artifacts_all_claim_signed", intake.artifacts_all_claim_signed},
                    {"expected_publisher_configured", intake.expected_publisher_configured},
                    {"metadata_signature", intake.metadata_signed ? "declared" : "none"},
                    {"network_auto_update", intake.network_auto_update}};
    return out;
}

}  // namespace murvale
