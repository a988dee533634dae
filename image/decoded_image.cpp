/*
 * Holds the single instantiation of both pixel buffer types that including code links against.
 */
#include "image/decoded_image.h"

template class std::vector<uint8_t, velk::image::ZeroedAllocator<uint8_t>>;
template class std::vector<uint16_t, velk::image::ZeroedAllocator<uint16_t>>;
template class velk::image::ZeroedVector<uint8_t>;
template class velk::image::ZeroedVector<uint16_t>;
