// The process-wide lock that serialises Direct3D device creation and every
// surface's Direct2D device creation.
#pragma once

#include <mutex>

namespace velk::kit {

std::mutex& device_creation_lock();

}  // namespace velk::kit
