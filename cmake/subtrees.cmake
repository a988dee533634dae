# The native tree builds the other trees as external projects, so one
# `cmake --build` builds everything and one `ctest` runs every test.
include(ExternalProject)

get_property(portable_libs GLOBAL PROPERTY VELK_PORTABLE_LIBS)
export(TARGETS ${portable_libs} NAMESPACE portable:: FILE ${CMAKE_BINARY_DIR}/velk-portable-targets.cmake)

set(common_args
  -G ${CMAKE_GENERATOR}
  -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
  -DVELK_FUZZ_SECONDS=${VELK_FUZZ_SECONDS})
set(subtrees)
set(previous ${portable_libs})

if(VELK_WIN)
  ExternalProject_Add(win_tree
    SOURCE_DIR ${VELK_ROOT} BINARY_DIR ${CMAKE_BINARY_DIR}/win
    CMAKE_ARGS ${common_args} -DVELK_TREE=win
      -DCMAKE_CXX_COMPILER=${VELK_WINEGXX}
      -DVELK_NATIVE_BINARY_DIR=${CMAKE_BINARY_DIR}
      -DCMAKE_LIBRARY_ARCHITECTURE=${CMAKE_LIBRARY_ARCHITECTURE}
    INSTALL_COMMAND "" BUILD_ALWAYS ON USES_TERMINAL_BUILD ON
    DEPENDS ${previous})
  list(APPEND subtrees win)
  set(previous win_tree)
endif()

if(VELK_ASAN)
  set(san "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer")
  ExternalProject_Add(asan_tree
    SOURCE_DIR ${VELK_ROOT} BINARY_DIR ${CMAKE_BINARY_DIR}/asan
    CMAKE_ARGS ${common_args} -DVELK_TREE=asan -DCMAKE_BUILD_TYPE=Debug
      "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g ${san}"
      "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
    INSTALL_COMMAND "" BUILD_ALWAYS ON USES_TERMINAL_BUILD ON
    DEPENDS ${previous})
  list(APPEND subtrees asan)
  set(previous asan_tree)
endif()

if(VELK_FUZZ)
  find_program(VELK_CLANGXX NAMES clang++ clang++-14 REQUIRED)
  find_program(VELK_CLANG NAMES clang clang-14 REQUIRED)
  set(fz "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer")
  ExternalProject_Add(fuzz_tree
    SOURCE_DIR ${VELK_ROOT} BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz
    CMAKE_ARGS ${common_args} -DVELK_TREE=fuzz -DVELK_UNIT_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug
      -DCMAKE_CXX_COMPILER=${VELK_CLANGXX} -DCMAKE_C_COMPILER=${VELK_CLANG}
      "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g ${fz}" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g ${fz}"
      "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
    INSTALL_COMMAND "" BUILD_ALWAYS ON USES_TERMINAL_BUILD ON
    DEPENDS ${previous})
  list(APPEND subtrees fuzz)
endif()

# CTest reads this file after the top directory's tests: it pulls in every
# subtree that has been built.
set(include_file ${CMAKE_BINARY_DIR}/velk-subtree-tests.cmake)
file(WRITE ${include_file} "# Generated: the subtrees' tests.\n")
foreach(t ${subtrees})
  file(APPEND ${include_file}
    "if(EXISTS \"${CMAKE_BINARY_DIR}/${t}/CTestTestfile.cmake\")\n  subdirs(\"${CMAKE_BINARY_DIR}/${t}\")\nendif()\n")
endforeach()
set_property(DIRECTORY ${VELK_ROOT} APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
