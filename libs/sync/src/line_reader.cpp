/*
 * Splits the byte stream from a read callback into lines, one per call to next(). Bytes go from
 * the callback into chunk_ and from there into line_, which is wiped when the following call
 * begins. pos_ and end_ bound the unread part of chunk_ and carry over between calls, so one read
 * can serve several lines.
 */
#include "murvale/sync/line_reader.h"

#include <cstring>

namespace murvale::sync {

RequestLineReader::RequestLineReader(ReadFn read, std::size_t max_collected)
    : read_(std::move(read)), max_collected_(max_collected) {}

RequestLineReader::~RequestLineReader() {
    wipe_line();
    platform::secure_zero(chunk_.data(), chunk_.size());
}

void RequestLineReader::wipe_line() {
    platform::secure_zero(line_.data(), line_.size());
    line_.clear();
}

RequestLineReader::Next RequestLineReader::next() {
    wipe_line();
    bool skipping = false;
    for (;;) {
        if (pos_ == end_) {
            // Input bytes may hold secrets; do not leave them in the chunk once consumed.
            platform::secure_zero(chunk_.data(), end_);
            pos_ = end_ = 0;
            // At end of input, a last line without '\n' is still returned; the call after it finds
            // line_ empty and returns end.
            if (eof_) {
                if (skipping) return Next::oversized;
                return line_.empty() ? Next::end : Next::line;
            }
            const std::int64_t n = read_(chunk_.data(), chunk_.size());
            if (n < 0) {
                wipe_line();
                return Next::failed;
            }
            if (n == 0) {
                eof_ = true;
                continue;
            }
            end_ = static_cast<std::size_t>(n);
        }
        const char* start = chunk_.data() + pos_;
        const auto* nl = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
        const std::size_t take = nl != nullptr ? static_cast<std::size_t>(nl - start) + 1 : end_ - pos_;
        if (skipping) {
            pos_ += take;
            if (nl != nullptr) return Next::oversized;
            continue;
        }
        // The newline counts towards the limit: with a limit of 10, nine bytes plus '\n' fit but
        // ten plus '\n' do not. The rest of an oversized line is dropped up to its '\n', so the
        // following call starts on a fresh line.
        if (line_.size() + take > max_collected_) {
            wipe_line();
            skipping = true;
            pos_ += take;
            if (nl != nullptr) return Next::oversized;
            continue;
        }
        line_.append(start, take);
        pos_ += take;
        if (nl != nullptr) return Next::line;
    }
}

}  // namespace murvale::sync
