/*
 * Runs a RequestLineReader over text held in memory and compares the lines it hands out. A feeding
 * callback gives out the text in small pieces, and a draining loop turns the reader's results into
 * a list of strings, with markers for oversized lines and failures. A test can then compare one
 * whole list, whatever the piece size.
 */
#include "murvale/sync/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace murvale::sync {
namespace {

// Feeds `input` at most `step` bytes per read, then end of input (or a failure).
RequestLineReader::ReadFn feed(std::string input, std::size_t step, bool fail_at_end = false) {
    // The lambda captures by value and cannot change its captures, so the position sits behind a
    // shared pointer; copies of the callback go on from the same place.
    auto data = std::make_shared<std::string>(std::move(input));
    auto pos = std::make_shared<std::size_t>(0);
    return [=](char* out, std::size_t size) -> std::int64_t {
        if (*pos == data->size()) return fail_at_end ? -1 : 0;
        const std::size_t n = std::min({size, step, data->size() - *pos});
        std::copy_n(data->data() + *pos, n, out);
        *pos += n;
        return static_cast<std::int64_t>(n);
    };
}

std::vector<std::string> read_all(RequestLineReader& reader) {
    std::vector<std::string> out;
    for (;;) {
        switch (reader.next()) {
            case RequestLineReader::Next::line: out.emplace_back(reader.line()); break;
            case RequestLineReader::Next::oversized: out.emplace_back("<oversized>"); break;
            case RequestLineReader::Next::end: return out;
            case RequestLineReader::Next::failed: out.emplace_back("<failed>"); return out;
        }
    }
}

TEST(RequestLineReader, SplitsLinesWhateverTheChunking) {
    const std::string input = "a\n\nbc\r\nlast";
    for (std::size_t step : {1u, 2u, 3u, 100u}) {
        RequestLineReader reader(feed(input, step));
        EXPECT_EQ(read_all(reader), (std::vector<std::string>{"a\n", "\n", "bc\r\n", "last"})) << step;
    }
    RequestLineReader empty(feed("", 10));
    EXPECT_TRUE(read_all(empty).empty());
}

TEST(RequestLineReader, DropsLinesBeyondTheBoundAndResumesAfterThem) {
    // Bound 6: five bytes and a line feed fit, six and a line feed do not.
    for (std::size_t step : {1u, 4u, 64u}) {
        // The last line has ten bytes and no line feed, so the bound must also hold at the end of
        // input. An oversized line gives one marker however many reads it took.
        RequestLineReader reader(feed("12345\n123456\nok\n1234567890", step), 6);
        EXPECT_EQ(read_all(reader), (std::vector<std::string>{"12345\n", "<oversized>", "ok\n", "<oversized>"})) << step;
    }
}

TEST(RequestLineReader, ReportsAReadFailureAfterWhatWasComplete) {
    RequestLineReader reader(feed("one\ntwo", 3, /*fail_at_end=*/true));
    // The unfinished "two" is dropped on a failure, whereas a plain end of input hands out an
    // unfinished last line.
    EXPECT_EQ(read_all(reader), (std::vector<std::string>{"one\n", "<failed>"}));
}

}  // namespace
}  // namespace murvale::sync
