// The isolated run on Windows: for now the work runs in the calling process,
// over memory it owns; only its exceptions are contained.
#include <windows.h>

#include <new>

#include "kit/core/os_isolated.h"

namespace velk::os {

Result<SharedMemory, OsError> SharedMemory::create(size_t bytes) {
  SharedMemory m;
  if (bytes == 0) return m;
  void* p = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!p) return Err(OsError{OsError::Kind::Other, int(GetLastError()), "can't allocate shared memory"});
  m.data_ = static_cast<uint8_t*>(p);
  m.size_ = bytes;
  return m;
}

void SharedMemory::release() {
  if (data_) VirtualFree(data_, 0, MEM_RELEASE);
}

bool isolated_memory_capped() { return false; }

Result<std::vector<uint8_t>, IsolatedFailure> run_isolated(const std::function<std::vector<uint8_t>()>& work,
                                                          const IsolatedLimits&) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return Err(IsolatedFailure{IsolatedFailure::Kind::OutOfMemory, "out of memory"});
  } catch (...) {
    return Err(IsolatedFailure{IsolatedFailure::Kind::Crashed, "exception"});
  }
}

}  // namespace velk::os
