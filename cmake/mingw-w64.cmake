# Cross-compiling for 64-bit Windows with MinGW-w64 (Debian's posix-thread
# compilers): the PE tree (VELK_TREE=pe) and the libraries
# scripts/build-windows.sh builds for it. VELK_PE_PREFIX names the folder the
# cross-built libraries are installed in.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELK_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELK_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELK_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VELK_MINGW}-windres)
set(CMAKE_AR ${VELK_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VELK_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT VELK_PE_PREFIX AND DEFINED ENV{VELK_PE_PREFIX})
  set(VELK_PE_PREFIX $ENV{VELK_PE_PREFIX})
endif()
# Try-compiles see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELK_PE_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${VELK_MINGW} ${VELK_PE_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives first: what ships links MinGW's runtime and the libraries
# into each PE file.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a .lib)

# pkg-config reads the prefix's files and MinGW's own, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${VELK_PE_PREFIX}/lib/pkgconfig:/usr/${VELK_MINGW}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
