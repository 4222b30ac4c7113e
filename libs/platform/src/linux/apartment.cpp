/*
 * Counts, for each thread on its own, how often an apartment was entered and in which mode, and
 * answers with status codes. Successful entries need a matching leave, because the mode can change
 * only after the count is back at zero.
 */
#include "murvale/platform/apartment.h"

#include <optional>

namespace murvale::platform {

namespace {

enum class Kind { none, single, multi };

struct ThreadApartment {
    Kind kind = Kind::none;
    int depth = 0;
    std::optional<std::uint32_t> next_failure;
};

thread_local ThreadApartment apartment;

std::uint32_t enter(Kind kind) {
    // A planted failure is used up by one entry and leaves mode and depth untouched.
    if (apartment.next_failure) {
        const std::uint32_t code = *apartment.next_failure;
        apartment.next_failure.reset();
        return code;
    }
    if (apartment.depth == 0) {
        apartment.kind = kind;
        apartment.depth = 1;
        return kApartmentOk;
    }
    if (apartment.kind != kind) return kApartmentChangedMode;
    ++apartment.depth;
    return kApartmentAlready;
}

}  // namespace

std::uint32_t enter_single_threaded_apartment() { return enter(Kind::single); }
std::uint32_t enter_multithreaded_apartment() { return enter(Kind::multi); }

void leave_apartment() {
    if (apartment.depth == 0) return;
    if (--apartment.depth == 0) apartment.kind = Kind::none;
}

void fail_next_apartment_entry(std::uint32_t code) { apartment.next_failure = code; }

}  // namespace murvale::platform
