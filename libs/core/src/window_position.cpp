/*
 * Reads and writes a saved window position as JSON text. Reading runs in three steps: strict
 * parsing, read_record for the fields and their integer types, then is_valid_saved_position for
 * the accepted limits. A failure in the first two steps carries the damaged prefix and the detail,
 * one in the last gives a fixed message. Writing does not check the limits, so a caller that needs
 * text which reads back has to validate the position first.
 */
#include "murvale/core/window_position.h"

#include "murvale/core/json.h"

#include <cstdlib>
#include <limits>

namespace murvale {

namespace {

constexpr std::int64_t kMaxCoordinate = 1000000;

bool coordinate_ok(std::int32_t v) {
    // The most negative value has no absolute value in 32 bits; widen first.
    return std::llabs(static_cast<long long>(v)) <= kMaxCoordinate;
}

// Built once, on first use. Keys outside this list are refused, so a field added to
// serialize_saved_position must be added here as well.
const json::RecordSpec& position_spec() {
    static const json::RecordSpec spec{
        "struct SavedPosition",
        {"version", "x", "y", "work_left", "work_top", "dpi", "device"},
        json::UnknownKeys::refuse,
        json::ArrayForm::refuse,
    };
    return spec;
}

// The bounds used here are just those of the integer types, which makes the narrowing casts
// lossless. A dpi of 0 therefore passes here and is turned down later by is_valid_saved_position.
Result<SavedPosition> read_record(const json::Json& doc) {
    auto opened = json::Record::open(doc, position_spec());
    if (!opened) return opened.error();
    const json::Record& rec = *opened;
    constexpr auto i32_min = std::numeric_limits<std::int32_t>::min();
    constexpr auto i32_max = std::numeric_limits<std::int32_t>::max();
    constexpr auto u32_max = std::numeric_limits<std::uint32_t>::max();

    SavedPosition out;
    auto version = rec.u64("version", 0, u32_max);
    if (!version) return version.error();
    out.version = static_cast<std::uint32_t>(*version);
    // The two arrays run in parallel: entry i of names is read into entry i of coords, so they
    // must be changed together.
    std::int32_t* coords[] = {&out.x, &out.y, &out.work_left, &out.work_top};
    const char* names[] = {"x", "y", "work_left", "work_top"};
    for (int i = 0; i < 4; ++i) {
        auto v = rec.i64(names[i], i32_min, i32_max);
        if (!v) return v.error();
        *coords[i] = static_cast<std::int32_t>(*v);
    }
    auto dpi = rec.u64("dpi", 0, u32_max);
    if (!dpi) return dpi.error();
    out.dpi = static_cast<std::uint32_t>(*dpi);
    auto device = rec.string("device");
    if (!device) return device.error();
    out.device = std::move(*device);
    return out;
}

}  // namespace

// The limits are inclusive: a dpi of 48 or 960 passes, 47 or 961 fails, and a coordinate of
// -1000000 is still accepted.
bool is_valid_saved_position(const SavedPosition& p) {
    return p.version == 1 && p.dpi >= 48 && p.dpi <= 960 && coordinate_ok(p.x) && coordinate_ok(p.y) &&
           coordinate_ok(p.work_left) && coordinate_ok(p.work_top) && p.device.size() <= 128;
}

Result<SavedPosition> parse_saved_position_text(std::string_view bytes) {
    auto doc = json::parse_strict(bytes);
    if (!doc) return make_error(std::string(kPositionDamagedPrefix) + doc.message());
    auto position = read_record(*doc);
    if (!position) return make_error(std::string(kPositionDamagedPrefix) + position.message());
    if (!is_valid_saved_position(*position)) return make_error(std::string(kPositionInvalid));
    return position;
}

Result<std::string> serialize_saved_position(const SavedPosition& p) {
    json::OrderedJson doc = json::OrderedJson::object();
    doc["version"] = p.version;
    doc["x"] = p.x;
    doc["y"] = p.y;
    doc["work_left"] = p.work_left;
    doc["work_top"] = p.work_top;
    doc["dpi"] = p.dpi;
    doc["device"] = p.device;
    return json::write(doc, json::WriteOptions{true, false});
}

// The process id and the time keep names from different writers apart: pid 12 at time 345 gives
// the file name followed by "-12-345.tmp".
std::string position_file_temp_name(std::uint64_t pid, std::uint64_t unix_nanos) {
    return std::string(kPositionFileName) + "-" + std::to_string(pid) + "-" + std::to_string(unix_nanos) + ".tmp";
}

}  // namespace murvale
