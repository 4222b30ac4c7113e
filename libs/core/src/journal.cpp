/*
 * Converts a Journal to JSON text and back, and builds small JSON objects describing paths or
 * names with their size and SHA-256 text. Writing turns the three paths into checked UTF-8 first,
 * then fills an ordered object and dumps it. Reading parses strictly, opens the root as a record
 * and takes the fields one by one, so the first failure ends the call and no partly filled Journal
 * is returned.
 */
#include "murvale/core/journal.h"

namespace murvale {

using json::Json;

Result<json::OrderedJson> journal_value(const Journal& j) {
    auto incident_dir = json::path_text(j.incident_dir);
    if (!incident_dir) return incident_dir.error();
    auto staging = json::path_text(j.staging);
    if (!staging) return staging.error();
    auto displaced = json::path_text(j.displaced);
    if (!displaced) return displaced.error();

    // The journal keeps its field order in the file, unlike the byte-ordered documents.
    json::OrderedJson v = json::OrderedJson::object();
    // An ordered object keeps insertion order, so the order of these assignments is the field
    // order in the written text.
    v["stage"] = j.stage;
    v["incident_dir"] = std::move(*incident_dir);
    v["staging"] = std::move(*staging);
    v["displaced"] = std::move(*displaced);
    v["expected_count"] = j.expected_count;
    v["expected_sha256"] = j.expected_sha256;
    return v;
}

Result<std::string> write_journal(const Journal& j) {
    auto v = journal_value(j);
    if (!v) return v.error();
    return json::write(*v, json::WriteOptions{true, false});
}

Result<Journal> read_journal(std::string_view bytes) {
    // Unknown keys are skipped, so a journal with extra fields still reads, but all six named
    // fields are required below and an array in place of the object is refused.
    static const json::RecordSpec spec{
        "struct Journal",
        {"stage", "incident_dir", "staging", "displaced", "expected_count", "expected_sha256"},
        json::UnknownKeys::skip,
        json::ArrayForm::refuse};
    auto root = json::parse_strict(bytes);
    if (!root) return root.error();
    auto opened = json::Record::open(*root, spec);
    if (!opened) return opened.error();
    // The record holds pointers into the parsed document, so root must stay alive and unchanged
    // until the last field is read.
    const json::Record& rec = *opened;

    Journal j;
    auto stage = rec.string("stage");
    if (!stage) return stage.error();
    j.stage = std::move(*stage);
    auto incident_dir = rec.string("incident_dir");
    if (!incident_dir) return incident_dir.error();
    j.incident_dir = std::move(*incident_dir);
    auto staging = rec.string("staging");
    if (!staging) return staging.error();
    j.staging = std::move(*staging);
    auto displaced = rec.string("displaced");
    if (!displaced) return displaced.error();
    j.displaced = std::move(*displaced);
    auto count = rec.u64("expected_count");
    if (!count) return count.error();
    j.expected_count = *count;
    auto sha = rec.string("expected_sha256");
    if (!sha) return sha.error();
    j.expected_sha256 = std::move(*sha);
    return j;
}

Result<Json> incident_path_entry_value(const std::filesystem::path& path, std::uint64_t count,
                                       std::uint64_t size_bytes, std::string_view sha256) {
    auto text = json::path_text(path);
    if (!text) return text.error();
    Json v = Json::object();
    v["path"] = std::move(*text);
    v["count"] = count;
    v["size_bytes"] = size_bytes;
    v["sha256"] = std::string(sha256);
    return v;
}

// Unlike the path variant this cannot fail: name is copied unchecked, and invalid UTF-8 in it
// shows up as an error only when json::write dumps the value.
Json incident_name_entry_value(std::string_view name, std::uint64_t size_bytes, std::string_view sha256) {
    Json v = Json::object();
    v["name"] = std::string(name);
    v["size_bytes"] = size_bytes;
    v["sha256"] = std::string(sha256);
    return v;
}

}  // namespace murvale
