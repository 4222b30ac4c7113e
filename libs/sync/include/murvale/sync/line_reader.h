#pragma once
// Reads request lines from the component's standard input with a bound on how long a line may
// grow while it is collected: a longer line is dropped and skipped up to its line feed.

#include "murvale/sync/protocol.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace murvale::sync {

class RequestLineReader {
public:
    // Reads up to `size` bytes: the count, 0 at the end of input, or a negative value on failure.
    using ReadFn = std::function<std::int64_t(char* data, std::size_t size)>;

    // The bound counts the line feed: the longest line plus CR LF.
    static constexpr std::size_t kDefaultMaxCollected = kMaxLineBytes + 2;

    explicit RequestLineReader(ReadFn read, std::size_t max_collected = kDefaultMaxCollected);
    ~RequestLineReader();
    RequestLineReader(const RequestLineReader&) = delete;
    RequestLineReader& operator=(const RequestLineReader&) = delete;

    enum class Next {
        line,       // line() holds the bytes, with the line feed when one ended it
        oversized,  // a line that grew beyond the bound; its bytes are gone
        end,        // end of input with nothing collected
        failed,     // the input could not be read
    };

    // The previous line's bytes are zeroed first.
    Next next();
    std::string_view line() const { return {line_.data(), line_.size()}; }

private:
    void wipe_line();

    ReadFn read_;
    std::size_t max_collected_;
    SecureString line_;
    std::array<char, 65536> chunk_{};
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
};

}  // namespace murvale::sync
