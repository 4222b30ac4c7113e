#pragma once
// COM apartments of the calling thread (CoInitializeEx / CoUninitialize). Linux has no COM, so
// the layer keeps only the bookkeeping: the shell-open code keeps its Windows call structure,
// and its fall-back thread for a thread in the wrong apartment stays testable.

#include <cstdint>

namespace murvale::platform {

inline constexpr std::uint32_t kApartmentOk = 0;            // S_OK: entered
inline constexpr std::uint32_t kApartmentAlready = 1;       // S_FALSE: already of this kind, entered again
inline constexpr std::uint32_t kApartmentChangedMode = 0x80010106;  // RPC_E_CHANGED_MODE: the other kind

inline bool apartment_entered(std::uint32_t result) { return result == kApartmentOk || result == kApartmentAlready; }

// COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE.
std::uint32_t enter_single_threaded_apartment();
// COINIT_MULTITHREADED.
std::uint32_t enter_multithreaded_apartment();
// Balances one successful enter on this thread.
void leave_apartment();

// The next enter on the calling thread fails with `code` (for tests of the failure path).
void fail_next_apartment_entry(std::uint32_t code);

}  // namespace murvale::platform
