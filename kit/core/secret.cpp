/*
 * Zeroes memory through volatile writes, which the compiler must keep even if nothing reads the
 * bytes again.
 */
#include "kit/core/secret.h"

namespace velk {

void secure_zero(void* data, size_t size) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) p[i] = 0;
}

void wipe_string(std::string& text) {
  // Growing to the capacity needs no new block and brings the spare bytes within size(), so they
  // are zeroed too.
  text.resize(text.capacity());
  secure_zero(text.data(), text.size());
  text.clear();
}

}  // namespace velk
