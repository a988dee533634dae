// What most Windows-half sources include, compiled once into the MinGW
// check's precompiled header (cmake/mingw-check.py) and put before each file.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <d2d1_1.h>
#include <d3d11_1.h>
#include <dwmapi.h>
#include <dwrite_3.h>
#include <dxgi1_2.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wincodec.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "kit/core/os.h"
#include "kit/core/result.h"
#include "kit/core/utf.h"
#include "kit/ui/theme.h"
#include "kit/win/window_host.h"
