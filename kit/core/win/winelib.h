// Whether this program is a winelib build: an ELF program that Wine runs,
// whose portable half takes Unix paths. Chosen by the build (the win tree
// defines VELK_WINELIB), never guessed from Wine's exports: a PE program run
// by Wine sees them too, yet its portable half takes Windows paths.
#pragma once

namespace velk::os {

#ifdef VELK_WINELIB
inline constexpr bool kWinelibBuild = true;
#else
inline constexpr bool kWinelibBuild = false;
#endif

}  // namespace velk::os
