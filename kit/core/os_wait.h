// Waiting on an atomic value, the part of the OS seam that replaces
// std::atomic::wait: the C++ library of MinGW's GCC 12 loses its wake-ups (its
// fallback tests the value outside the lock its notify never takes), so on
// Windows the system's own address wait (WaitOnAddress) serves.
#pragma once

#include <atomic>
#include <cstdint>

namespace velk::os {

// Sleeps until `value` no longer holds `old` (at once when it does not),
// woken by wake_waiters on the same atomic.
void wait_while_equal(const std::atomic<uint32_t>& value, uint32_t old);
// Wakes every thread in wait_while_equal on `value`; call it after the store.
void wake_waiters(std::atomic<uint32_t>& value);

}  // namespace velk::os
