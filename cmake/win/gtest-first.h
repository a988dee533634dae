// Force-included into Windows-side test files (and, with VELK_WIN_BENCHMARK,
// benchmarks): GoogleTest's and Google Benchmark's headers only compile under
// winelib with the Windows macros hidden, and must come before <windows.h>.
// Later includes of them are then no-ops. MinGW builds them as they are.
#pragma once
#ifdef __MINGW32__
#ifdef VELK_WIN_BENCHMARK
#include <benchmark/benchmark.h>
#else
#include <gtest/gtest.h>
#endif
#else
#pragma push_macro("_WIN32")
#pragma push_macro("_WIN64")
#pragma push_macro("WIN32")
#pragma push_macro("WIN64")
#pragma push_macro("__WIN32__")
#pragma push_macro("__WIN64")
#pragma push_macro("__WINNT")
#pragma push_macro("__WINNT__")
#undef _WIN32
#undef _WIN64
#undef WIN32
#undef WIN64
#undef __WIN32__
#undef __WIN64
#undef __WINNT
#undef __WINNT__
#ifdef VELK_WIN_BENCHMARK
#include <benchmark/benchmark.h>
#else
#include <gtest/gtest.h>
#endif
#pragma pop_macro("__WINNT__")
#pragma pop_macro("__WINNT")
#pragma pop_macro("__WIN64")
#pragma pop_macro("__WIN32__")
#pragma pop_macro("WIN64")
#pragma pop_macro("WIN32")
#pragma pop_macro("_WIN64")
#pragma pop_macro("_WIN32")
#endif
