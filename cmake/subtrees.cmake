# The native tree builds the other trees as external projects, so one
# `cmake --build` builds everything and one `ctest` runs every test. The
# portable libraries compile twice at most: here (plain, for velk-dev, the
# benchmarks and the Windows link) and once in the sanitized clang tree,
# whose one build serves the unit tests and the fuzz targets alike.
include(ExternalProject)

get_property(portable_libs GLOBAL PROPERTY VELK_PORTABLE_LIBS)
export(TARGETS ${portable_libs} NAMESPACE portable:: FILE ${CMAKE_BINARY_DIR}/velk-portable-targets.cmake)

# The fixtures this tree makes, for the trees below to use instead of making
# them again.
get_property(own_fixtures GLOBAL PROPERTY VELK_OWN_FIXTURES)
set(fixtures_file ${CMAKE_BINARY_DIR}/velk-fixtures.cmake)
set(text "# Generated: fixture folders the native tree makes.\n")
set(fixture_targets)
foreach(f ${own_fixtures})
  get_property(dir GLOBAL PROPERTY VELK_FIXTURE_DIR_${f})
  string(APPEND text "set(VELK_PARENT_FIXTURE_DIR_${f} \"${dir}\")\n")
  list(APPEND fixture_targets fixtures_${f})
endforeach()
file(CONFIGURE OUTPUT ${fixtures_file} CONTENT "${text}")

set(common_args
  -G ${CMAKE_GENERATOR}
  -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
  -DVELK_FUZZ_BUDGET=${VELK_FUZZ_BUDGET}
  -DVELK_UNITY_LIBS=${VELK_UNITY_LIBS}
  -DVELK_PARENT_FIXTURES_FILE=${fixtures_file})
set(subtrees)
# One subtree builds at a time (each runs its own parallel Ninja).
set(previous ${portable_libs})

if(VELK_WIN)
  ExternalProject_Add(win_tree
    SOURCE_DIR ${VELK_ROOT} BINARY_DIR ${CMAKE_BINARY_DIR}/win
    CMAKE_ARGS ${common_args} -DVELK_TREE=win
      -DCMAKE_CXX_COMPILER=${VELK_WINEGXX}
      -DVELK_NATIVE_BINARY_DIR=${CMAKE_BINARY_DIR}
      -DCMAKE_LIBRARY_ARCHITECTURE=${CMAKE_LIBRARY_ARCHITECTURE}
    INSTALL_COMMAND "" BUILD_ALWAYS ON USES_TERMINAL_BUILD ON
    STEP_TARGETS configure)
  # Only its build waits for the portable libraries and fixtures: configured
  # alone (win_tree-configure), the tree names what its program links
  # (velk-program-libs.txt), for scripts/run.sh to build just that.
  ExternalProject_Add_StepDependencies(win_tree build ${previous} ${fixture_targets})
  list(APPEND subtrees win)
  set(previous win_tree)
endif()

# The sanitized tree: clang with AddressSanitizer and UBSan. Every object
# also carries libFuzzer's coverage instrumentation (fuzzer-no-link), so the
# same libraries link into the unit tests (GoogleTest) and into the fuzz
# targets (linked with -fsanitize=fuzzer).
if(VELK_ASAN OR VELK_FUZZ)
  find_program(VELK_CLANGXX NAMES clang++ clang++-14 REQUIRED)
  find_program(VELK_CLANG NAMES clang clang-14 REQUIRED)
  set(san "-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer")
  if(VELK_ASAN)
    set(unit_tests ON)
  else()
    set(unit_tests OFF)
  endif()
  if(VELK_FUZZ)
    set(fuzz_targets ON)
  else()
    set(fuzz_targets OFF)
  endif()
  ExternalProject_Add(san_tree
    SOURCE_DIR ${VELK_ROOT} BINARY_DIR ${CMAKE_BINARY_DIR}/san
    CMAKE_ARGS ${common_args} -DVELK_TREE=san -DCMAKE_BUILD_TYPE=Debug
      -DVELK_UNIT_TESTS=${unit_tests} -DVELK_FUZZ_TARGETS=${fuzz_targets}
      -DCMAKE_CXX_COMPILER=${VELK_CLANGXX} -DCMAKE_C_COMPILER=${VELK_CLANG}
      "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only ${san}" "-DCMAKE_C_FLAGS_DEBUG=-O1 -gline-tables-only ${san}"
      "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
    INSTALL_COMMAND "" BUILD_ALWAYS ON USES_TERMINAL_BUILD ON
    STEP_TARGETS configure)
  ExternalProject_Add_StepDependencies(san_tree build ${previous} ${fixture_targets})
  list(APPEND subtrees san)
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
