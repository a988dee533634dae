/*
 * Holds the one explicit instantiation that the header declares extern.
 */
#include "kit/core/byte_buffer.h"

template class std::vector<uint8_t, velk::UnfilledAllocator<uint8_t>>;
