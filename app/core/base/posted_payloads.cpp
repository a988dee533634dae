#include "app/core/base/posted_payloads.h"

#include <random>

namespace velk::app {

PostedPayloads::PostedPayloads() {
  std::random_device device;
  key_ = (uint64_t(device()) << 32) ^ device();
  next_ = (uint64_t(device()) << 32) ^ device();
}

// A counter mixed with the table's key: unique, never 0, and not a small
// number a forged message could name by chance.
uint64_t PostedPayloads::issue_locked() {
  for (;;) {
    uint64_t x = ++next_ ^ key_;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    // The mix is a bijection of the counter, so ids repeat only after 2^64 issues.
    if (x != 0 && int64_t(x) > 0 && !entries_.contains(x)) return x;
  }
}

PostedPayloads& posted_payloads() {
  static PostedPayloads table;
  return table;
}

}  // namespace velk::app
