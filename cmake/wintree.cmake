# The Windows trees: win (wineg++, linked with the native tree's portable
# static libraries; run by Wine as ELF programs) and pe (MinGW-w64, the
# portable libraries compiled here too; PE files for Windows, run by Wine
# like any Windows program). One set of lists serves both.
if(VELK_TREE STREQUAL "pe")
  include(${VELK_ROOT}/cmake/pe-deps.cmake)
  # What ships carries MinGW's runtime inside: no libstdc++ or winpthread DLL.
  add_link_options(-static)
  set(VELK_UNIT_TESTS OFF)
  foreach(dir kit/core kit/ui kit/win/logic image archive native app/core app/ui thumbs/core)
    velk_portable_subdirectory(${dir})
  endforeach()
  # The codec libraries the other trees open on first use are linked in.
  target_compile_definitions(image PRIVATE VELK_SYSTEM_LIBRARIES_LINKED)
  target_compile_definitions(archive PRIVATE VELK_SYSTEM_LIBRARIES_LINKED)
  target_link_libraries(image PRIVATE PkgConfig::JXL PkgConfig::OPENJP2 PkgConfig::OPENEXR PkgConfig::DAV1D)
  target_link_libraries(archive PRIVATE PkgConfig::LIBARCHIVE PkgConfig::CRYPTO)
  # The names the Windows lists use for the portable libraries.
  get_property(portable_libs GLOBAL PROPERTY VELK_PORTABLE_LIBS)
  foreach(lib ${portable_libs})
    add_library(portable::${lib} ALIAS ${lib})
  endforeach()
else()
  if(NOT VELK_NATIVE_BINARY_DIR)
    message(FATAL_ERROR "The Windows tree is built from the native tree (VELK_NATIVE_BINARY_DIR is not set)")
  endif()
  include(${VELK_ROOT}/cmake/deps.cmake)
  include(${VELK_NATIVE_BINARY_DIR}/velk-portable-targets.cmake)
  # A winelib program: Wine's path mapping applies (kit/core/win/winelib.h).
  add_compile_definitions(VELK_WINELIB)
endif()
enable_testing()

# kit/core's platform seam: a program links exactly one. The POSIX one
# (portable::kit_core_posix, what the portable half runs on under Wine) unless
# the program sets VELK_WIN32_SEAM (velk_win_executable's WIN32_SEAM), which
# links the Win32 one (kit_core_win32, kit/core/win) instead. The PE tree's
# kit_core has the Win32 one always.
if(VELK_TREE STREQUAL "win")
  get_target_property(kit_core_links portable::kit_core INTERFACE_LINK_LIBRARIES)
  set(seam_links)
  foreach(lib IN LISTS kit_core_links)
    if(lib STREQUAL "portable::kit_core_posix")
      set(lib "$<IF:$<BOOL:$<TARGET_PROPERTY:VELK_WIN32_SEAM>>,kit_core_win32,portable::kit_core_posix>")
    endif()
    list(APPEND seam_links "${lib}")
  endforeach()
  set_target_properties(portable::kit_core PROPERTIES INTERFACE_LINK_LIBRARIES "${seam_links}")

  # wineg++ searches /usr/include itself; an explicit -isystem /usr/include
  # (from imported targets) would break the C++ library's include_next.
  list(APPEND CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES /usr/include)
endif()

# What Wine runs of a program built here: winelib's ELF file, or the PE file.
if(VELK_TREE STREQUAL "pe")
  set(VELK_WIN_RUN_SUFFIX ".exe")
else()
  set(VELK_WIN_RUN_SUFFIX ".exe.so")
endif()

set(VELK_WIN_WARNINGS -Wall -Wextra -Wno-unknown-pragmas -Wno-missing-field-initializers)
set(VELK_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)

# The test scripts' python3 is the system's: it has numpy (the set-up
# installs it) for the screen readers, and it starts in a tenth of the time
# of a version manager's shim, which the scripts call hundreds of times.
set(VELK_TEST_BIN)
if(EXISTS /usr/bin/python3)
  set(VELK_TEST_BIN ${CMAKE_BINARY_DIR}/test-bin)
  file(MAKE_DIRECTORY ${VELK_TEST_BIN})
  file(CREATE_LINK /usr/bin/python3 ${VELK_TEST_BIN}/python3 SYMBOLIC)
endif()
# Every test of the calling directory gets it, once the directory is read.
function(velk_win_tests_path)
  get_property(done DIRECTORY PROPERTY VELK_TESTS_PATH_DEFERRED)
  if(done OR NOT VELK_TEST_BIN)
    return()
  endif()
  set_property(DIRECTORY PROPERTY VELK_TESTS_PATH_DEFERRED ON)
  cmake_language(DEFER CALL _velk_win_tests_path_now)
endfunction()
function(_velk_win_tests_path_now)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests)
    set_tests_properties(${tests} PROPERTIES ENVIRONMENT_MODIFICATION "PATH=path_list_prepend:${VELK_TEST_BIN}")
  endif()
endfunction()

# Resources: wrc compiles a target's .rc; the version resource of the
# program and the DLL (cmake/win/version.rc) reads the project's version here.
find_program(VELK_WRC NAMES wrc wrc-stable REQUIRED)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/velk_version.h CONTENT
  "#define VELK_VERSION_NUMBERS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0
#define VELK_VERSION_TEXT \"${PROJECT_VERSION}\"
")
# velk_win_resources(target RC file [INCLUDE dirs...] [DEPENDS files...]):
# the compiled .rc linked into the target.
function(velk_win_resources target)
  cmake_parse_arguments(A "" "RC" "INCLUDE;DEPENDS" ${ARGN})
  set(res ${CMAKE_CURRENT_BINARY_DIR}/${target}.res)
  set(includes)
  foreach(dir IN LISTS A_INCLUDE ITEMS ${VELK_ROOT}/cmake/win ${CMAKE_BINARY_DIR})
    list(APPEND includes -I${dir})
  endforeach()
  add_custom_command(OUTPUT ${res}
    COMMAND ${VELK_WRC} ${includes} -o ${res} ${A_RC}
    DEPENDS ${A_RC} ${VELK_ROOT}/cmake/win/version.rc ${CMAKE_BINARY_DIR}/velk_version.h ${A_DEPENDS}
    COMMENT "Resources of ${target}" VERBATIM)
  if(VELK_TREE STREQUAL "pe")
    # MinGW's linker takes the resources as a COFF object.
    add_custom_command(OUTPUT ${res}.obj
      COMMAND ${VELK_MINGW}-windres -J res -O coff -i ${res} -o ${res}.obj
      DEPENDS ${res} VERBATIM)
    set(res ${res}.obj)
  endif()
  set_source_files_properties(${res} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  target_sources(${target} PRIVATE ${res})
endfunction()

# The interface fonts, which scripts/setup.sh fetches into the tools folder;
# without them the program draws its interface in the system's fonts.
if(DEFINED ENV{VELK_TOOLS})
  set(velk_tools $ENV{VELK_TOOLS})
else()
  set(velk_tools /opt/velk-tools)
endif()
set(VELK_INTERFACE_FONTS_DIR ${velk_tools}/pretendard-1.3.9 CACHE PATH "The Pretendard fonts and their licence")
set(VELK_INTERFACE_FONTS)
foreach(name Pretendard-Regular.otf Pretendard-SemiBold.otf LICENSE.txt)
  if(EXISTS ${VELK_INTERFACE_FONTS_DIR}/${name})
    list(APPEND VELK_INTERFACE_FONTS ${VELK_INTERFACE_FONTS_DIR}/${name})
  else()
    message(WARNING "${VELK_INTERFACE_FONTS_DIR}/${name} is missing (run scripts/setup.sh): the program is built "
      "without its interface fonts and draws with the system's")
    set(VELK_INTERFACE_FONTS)
    break()
  endif()
endforeach()
include(${VELK_ROOT}/cmake/dist.cmake)

# GoogleTest compiled for winelib: Debian's libgtest is a Linux build, and the
# sources only compile here with the Windows macros taken away.
set(gtest_src /usr/src/googletest/googletest)
add_library(win_gtest STATIC ${gtest_src}/src/gtest-all.cc ${VELK_ROOT}/cmake/win/gtest_main_win.cpp)
target_include_directories(win_gtest SYSTEM PUBLIC ${gtest_src}/include PRIVATE ${gtest_src})
if(VELK_TREE STREQUAL "win")
  set(VELK_WIN_GTEST_FLAGS -U_WIN32 -U_WIN64 -UWIN32 -UWIN64 -U__WIN32__ -U__WIN64 -U__WINNT -U__WINNT__
    -DGTEST_HAS_STD_WSTRING=0)
endif()
target_compile_options(win_gtest PRIVATE ${VELK_WIN_GTEST_FLAGS})
target_compile_definitions(win_gtest PUBLIC GTEST_HAS_STD_WSTRING=0)
target_link_libraries(win_gtest PUBLIC Threads::Threads)
target_link_options(win_gtest INTERFACE -mconsole)
target_compile_options(win_gtest INTERFACE -include ${VELK_ROOT}/cmake/win/gtest-first.h)

# Every prefix below is a copy of a pristine one per dpi, made once here.
set(VELK_WINE_TEMPLATES_ENV "VELK_WINE_TEMPLATES=${CMAKE_BINARY_DIR}/wine-templates")
# One throw-away prefix per build, made by the first Windows test to run.
add_test(NAME wine_prefix COMMAND bash ${VELK_ROOT}/cmake/wine-prefix.sh ${VELK_WINEPREFIX})
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine LABELS win TIMEOUT 300
  ENVIRONMENT "${VELK_WINE_TEMPLATES_ENV}")
# The screen tests at 96 dpi run in a prefix of their own, beside the tests
# of the first one (a prefix's programs take turns on its desktop).
set(VELK_SCREEN_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix-screen)
add_test(NAME wine_prefix_screen COMMAND bash ${VELK_ROOT}/cmake/wine-prefix.sh ${VELK_SCREEN_WINEPREFIX})
set_tests_properties(wine_prefix_screen PROPERTIES FIXTURES_SETUP wine_screen LABELS win TIMEOUT 300
  ENVIRONMENT "${VELK_WINE_TEMPLATES_ENV}")
# The same at 144 dpi, beside the 144-dpi prefix of the other Windows tests.
set(VELK_SCREEN_WINEPREFIX_144 ${CMAKE_BINARY_DIR}/wineprefix-screen-144)
add_test(NAME wine_prefix_screen_144
  COMMAND bash ${VELK_ROOT}/cmake/wine-prefix.sh ${VELK_SCREEN_WINEPREFIX_144} 144)
set_tests_properties(wine_prefix_screen_144 PROPERTIES FIXTURES_SETUP wine_screen144 LABELS win TIMEOUT 300
  ENVIRONMENT "${VELK_WINE_TEMPLATES_ENV}")

# velk_win_executable(name [GUI|CONSOLE] [WIN32_SEAM] SOURCES ... [LIBS ...])
# WIN32_SEAM: kit/core's Win32 seam instead of the POSIX one.
function(velk_win_executable name)
  cmake_parse_arguments(A "GUI;CONSOLE;WIN32_SEAM" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES SUFFIX ".exe")
  target_include_directories(${name} PRIVATE ${VELK_ROOT})
  target_compile_options(${name} PRIVATE ${VELK_WIN_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  if(A_WIN32_SEAM)
    set_target_properties(${name} PROPERTIES VELK_WIN32_SEAM ON)
    target_link_libraries(${name} PRIVATE kit_core_win32)
  endif()
  if(A_GUI)
    target_link_options(${name} PRIVATE -mwindows)
  else()
    target_link_options(${name} PRIVATE -mconsole)
  endif()
endfunction()

# velk_win_test(name SOURCES ... [LIBS ...] [GTEST] [WIN32_SEAM])
# A Windows-side test, run by CTest under xvfb-run and wine. The programs of
# one prefix share its wineserver's desktop (foreground, activation, capture),
# so they hold its lock (wine_desktop, wine_desktop_144) and run one at a time.
function(velk_win_test name)
  cmake_parse_arguments(A "GTEST;WIN32_SEAM" "" "SOURCES;LIBS" ${ARGN})
  velk_win_tests_path()
  set(libs ${A_LIBS})
  if(A_GTEST)
    list(APPEND libs win_gtest)
  endif()
  set(seam)
  if(A_WIN32_SEAM)
    set(seam WIN32_SEAM)
  endif()
  velk_unity_sources(sources ${name} ${A_SOURCES})
  velk_win_executable(${name} CONSOLE ${seam} SOURCES ${sources} LIBS ${libs})
  add_test(NAME win_${name}
    COMMAND bash ${VELK_ROOT}/cmake/wine-run.sh ${VELK_WINEPREFIX} $<TARGET_FILE_DIR:${name}>/${name}.exe.so)
  set_tests_properties(win_${name} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine_desktop LABELS win TIMEOUT 300
    ENVIRONMENT "VELK_SOURCE_DIR=${VELK_ROOT}")
endfunction()

# velk_win_record_test(name TARGET test_program FILTER gtest_filter)
# The test program's cases matching the filter, run again with VELKKIT_RECORD
# naming a fresh folder beside it: the draw record is read once per process.
function(velk_win_record_test name)
  cmake_parse_arguments(A "" "TARGET;FILTER" "" ${ARGN})
  velk_win_tests_path()
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/draw-record)
  add_test(NAME ${name}
    COMMAND bash -c "rm -rf \"$1\" && mkdir -p \"$1\" && exec bash \"$2\" \"$3\" \"$4\" \"--gtest_filter=$5\""
            record ${folder} ${VELK_ROOT}/cmake/wine-run.sh ${VELK_WINEPREFIX}
            $<TARGET_FILE_DIR:${A_TARGET}>/${A_TARGET}.exe.so ${A_FILTER})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine_desktop LABELS win TIMEOUT 300
    ENVIRONMENT "VELK_SOURCE_DIR=${VELK_ROOT};VELKKIT_RECORD=${folder}")
endfunction()

# velk_win_screen_test(name SCRIPT script [ARGS ...] [TIMEOUT seconds])
# A screen script on a private X server at 96 and 144 dpi: tests name_96 and
# name_144, each in its dpi's screen prefix holding its desktop lock, run
# as `script PREFIX ARGS... WORK_DIR DPI`.
function(velk_win_screen_test name)
  cmake_parse_arguments(A "" "SCRIPT;TIMEOUT" "ARGS" ${ARGN})
  velk_win_tests_path()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  foreach(dpi 96 144)
    if(dpi EQUAL 96)
      set(prefix ${VELK_SCREEN_WINEPREFIX})
      set(fixture wine_screen)
      set(lock wine_desktop_screen)
    else()
      set(prefix ${VELK_SCREEN_WINEPREFIX_144})
      set(fixture wine_screen144)
      set(lock wine_desktop_screen_144)
    endif()
    string(REGEX REPLACE "^win_" "" folder ${name})
    string(REPLACE "_" "-" folder ${folder})
    add_test(NAME ${name}_${dpi}
      COMMAND bash ${A_SCRIPT} ${prefix} ${A_ARGS} ${CMAKE_CURRENT_BINARY_DIR}/${folder}-${dpi} ${dpi})
    set_tests_properties(${name}_${dpi} PROPERTIES FIXTURES_REQUIRED ${fixture} RESOURCE_LOCK ${lock}
      LABELS win TIMEOUT ${A_TIMEOUT})
  endforeach()
endfunction()

foreach(dir kit/win app/win thumbs)
  if(EXISTS ${VELK_ROOT}/${dir}/CMakeLists.txt)
    add_subdirectory(${VELK_ROOT}/${dir} ${CMAKE_BINARY_DIR}/${dir})
  endif()
endforeach()
# Windows-only bridges of the portable libraries (WIC, GDI+, DPAPI, ...).
foreach(dir kit/core image archive app/core)
  if(EXISTS ${VELK_ROOT}/${dir}/win/CMakeLists.txt)
    add_subdirectory(${VELK_ROOT}/${dir}/win ${CMAKE_BINARY_DIR}/${dir}/win)
  endif()
endforeach()

# dist/: the program as a user gets it, one folder to run (scripts/run.sh runs it).
if(TARGET velkview AND TARGET velkview_thumbs)
  include(${VELK_ROOT}/cmake/notices.cmake)
  velk_notices_text(notices_text)
  add_custom_target(velkview_notices_text DEPENDS ${notices_text})
  set(runtime_libraries)
  foreach(dll IN LISTS VELK_FFMPEG_DLLS)
    list(APPEND runtime_libraries $<TARGET_FILE:${dll}>)
  endforeach()
  velk_dist_folder(NAME dist DIR ${CMAKE_BINARY_DIR}/dist
    PROGRAM $<TARGET_FILE:velkview> $<TARGET_FILE:velkview>.so DLL $<TARGET_FILE:velkview_thumbs>
    FONTS ${VELK_INTERFACE_FONTS} NOTICES ${notices_text} LIBRARIES ${runtime_libraries}
    DEPENDS velkview velkview_thumbs velkview_notices_text ${VELK_FFMPEG_DLLS})
endif()

# Every source of this tree compiled with MinGW-w64 too (cmake/mingw-check.py),
# so that winelib's looser headers let no invalid Windows code in. A build
# step: it reruns when a source or header changes, and then only on the
# files whose inputs changed.
find_program(VELK_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(VELK_TREE STREQUAL "win" AND VELK_MINGW_CXX)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(check_inputs)
  foreach(dir kit app image archive native thumbs bench cmake/win)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${VELK_ROOT}/${dir}/*.h ${VELK_ROOT}/${dir}/*.cpp)
    list(APPEND check_inputs ${found})
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/mingw-check/passed.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${Python3_EXECUTABLE} ${VELK_ROOT}/cmake/mingw-check.py ${CMAKE_BINARY_DIR}/compile_commands.json
            ${VELK_ROOT} ${CMAKE_BINARY_DIR}/mingw-check
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${check_inputs} ${VELK_ROOT}/cmake/mingw-check.py
    COMMENT "Compiling the Windows sources with MinGW-w64" VERBATIM)
  add_custom_target(mingw_check ALL DEPENDS ${stamp})
  # The generated shader header is one of the inputs.
  if(TARGET app_win_shaders)
    add_dependencies(mingw_check app_win_shaders)
  endif()
endif()

# The portable libraries (native tree target names) the program and the
# thumbnail DLL link, directly or through other libraries: what
# scripts/run.sh builds in the native tree before building those two here.
set(program_targets)
foreach(t velkview velkview_thumbs)
  if(TARGET ${t})
    list(APPEND program_targets ${t})
  endif()
endforeach()
set(queue ${program_targets})
set(seen)
list(LENGTH queue left)
while(left GREATER 0)
  list(POP_FRONT queue t)
  list(LENGTH queue left)
  if(NOT TARGET ${t} OR t IN_LIST seen)
    continue()
  endif()
  list(APPEND seen ${t})
  get_target_property(imported ${t} IMPORTED)
  set(links)
  if(NOT imported)
    get_target_property(links ${t} LINK_LIBRARIES)
  endif()
  get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
  foreach(item IN LISTS links interface)
    # Names inside generator expressions ($<LINK_ONLY:...>, the seam's $<IF:...>) count too.
    string(REGEX MATCHALL "[A-Za-z0-9_.+:-]+" words "${item}")
    list(APPEND queue ${words})
  endforeach()
  list(LENGTH queue left)
endwhile()
# Every third-party library linked in needs its licence notices entry.
include(${VELK_ROOT}/cmake/notices.cmake)
velk_check_notice_targets(${seen})
set(program_libs)
foreach(t IN LISTS seen)
  if(t MATCHES "^portable::(.+)$")
    list(APPEND program_libs ${CMAKE_MATCH_1})
  endif()
endforeach()
list(JOIN program_libs "\n" text)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/velk-program-libs.txt CONTENT "${text}\n")
