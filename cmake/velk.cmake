# Build helpers shared by every tree. Each library's CMakeLists calls these;
# what a helper does depends on the tree (VELK_TREE) it runs in.
include_guard(GLOBAL)

set(VELK_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
get_filename_component(VELK_ROOT ${VELK_ROOT} ABSOLUTE)

option(VELK_UNIT_TESTS "Build and register the portable unit tests in this tree" ON)

set(VELK_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND VELK_WARNINGS -Wshadow=local)
endif()

function(velk_portable_subdirectory dir)
  if(EXISTS ${VELK_ROOT}/${dir}/CMakeLists.txt)
    add_subdirectory(${VELK_ROOT}/${dir} ${CMAKE_BINARY_DIR}/${dir})
  endif()
endfunction()

# velk_library(name SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...]
#              [ALONE source...] [FILE_BY_FILE])
# A portable static library. Its public headers (every .h below the folder
# but tests/, internal/, win/ and *_internal.h) are checked for neutrality.
# Its sources compile in batches (velk_unity_sources) unless VELK_UNITY_LIBS
# is off or the library says FILE_BY_FILE; ALONE names sources that compile
# on their own (a file whose macros or local names would reach the next one).
# Sources under native/ and generated ones always compile alone, and a source
# given compile flags of its own stops the configure until it is ALONE.
function(velk_library name)
  cmake_parse_arguments(A "FILE_BY_FILE" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS;ALONE" ${ARGN})
  if(VELK_UNITY_LIBS AND NOT A_FILE_BY_FILE AND VELK_TREE MATCHES "^(native|san)$")
    set(alone)
    foreach(src ${A_ALONE})
      get_filename_component(abs ${src} ABSOLUTE)
      list(APPEND alone ${abs})
    endforeach()
    set(batched)
    set(sources)
    foreach(src ${A_SOURCES})
      get_filename_component(abs ${src} ABSOLUTE)
      get_source_file_property(generated ${src} GENERATED)
      if(abs IN_LIST alone OR generated OR abs MATCHES "^${VELK_ROOT}/native/"
         OR abs MATCHES "^${CMAKE_BINARY_DIR}/")
        list(APPEND sources ${src})
      else()
        list(APPEND batched ${abs})
      endif()
    endforeach()
    velk_unity_sources(batches ${name} ${batched} BATCH ${VELK_UNITY_LIB_BATCH})
    list(APPEND sources ${batches})
    # Flags set on a batched source after this call would be lost in its batch.
    cmake_language(EVAL CODE
      "cmake_language(DEFER CALL _velk_check_batched ${name} [[${batched}]])")
  else()
    set(sources ${A_SOURCES})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${VELK_ROOT}>)
  target_compile_options(${name} PRIVATE ${VELK_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
  set_property(GLOBAL APPEND PROPERTY VELK_PORTABLE_LIBS ${name})
  if(VELK_TREE STREQUAL "native")
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(FILTER headers EXCLUDE REGEX "/(tests|internal|win)/|_internal\\.h$")
    # A subfolder with a library of its own checks its own headers.
    file(GLOB_RECURSE sublists ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
    foreach(list_file ${sublists})
      get_filename_component(subdir ${list_file} DIRECTORY)
      list(FILTER headers EXCLUDE REGEX "^${subdir}/")
    endforeach()
    velk_check_neutral_headers(${name} ${headers})
  endif()
endfunction()

# Compiles a library's public headers with wineg++, so that a portable header
# that pulls in <filesystem>, wchar_t or a platform header fails the build at
# once. One compile per library: a compile per header cost several minutes of
# every cold build.
function(velk_check_neutral_headers lib)
  if(NOT VELK_WINEGXX OR NOT ARGN)
    return()
  endif()
  set(rels)
  foreach(h ${ARGN})
    file(RELATIVE_PATH rel ${VELK_ROOT} ${h})
    list(APPEND rels ${rel})
  endforeach()
  list(SORT rels)
  set(stamp ${CMAKE_BINARY_DIR}/neutral-headers/${lib}.ok)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${VELK_ROOT}/cmake/check-neutral-header.sh ${VELK_WINEGXX} ${VELK_ROOT} ${stamp} ${rels}
    DEPENDS ${ARGN} ${VELK_ROOT}/cmake/check-neutral-header.sh
    COMMENT "Neutral headers of ${lib}" VERBATIM)
  # Part of every full build, not of the library: building only the program
  # (scripts/run.sh) does not wait for the checks.
  add_custom_target(${lib}_neutral_headers ALL DEPENDS ${stamp})
endfunction()

# velk_headers_of(TARGET PKG...): the include folders and flags of imported
# library targets, without linking them.
function(velk_headers_of target)
  foreach(p ${ARGN})
    target_include_directories(${target} SYSTEM PRIVATE $<TARGET_PROPERTY:${p},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:${p},INTERFACE_COMPILE_OPTIONS>)
  endforeach()
endfunction()

# velk_fixtures(name SCRIPT script.sh)
# Test files made by a script with real tools into <fixtures dir>/<name>, once
# per build: a build step that runs again only when the script, or a file of
# its folder that the script names, changes. Independent scripts run side by
# side. A tree driven by the native tree uses the native tree's folder for
# every fixture declared there and makes only the ones it alone declares.
# Tests that name the fixture in FIXTURES find the folder in
# $VELK_FIXTURES_<NAME>.
function(velk_fixtures name)
  cmake_parse_arguments(A "" "SCRIPT" "" ${ARGN})
  if(VELK_TREE STREQUAL "pe")
    return()  # no tests of its own
  endif()
  if(DEFINED VELK_PARENT_FIXTURE_DIR_${name})
    set_property(GLOBAL PROPERTY VELK_FIXTURE_DIR_${name} ${VELK_PARENT_FIXTURE_DIR_${name}})
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/fixtures/${name})
  set_property(GLOBAL PROPERTY VELK_FIXTURE_DIR_${name} ${dir})
  set_property(GLOBAL APPEND PROPERTY VELK_OWN_FIXTURES ${name})
  get_filename_component(script ${A_SCRIPT} ABSOLUTE)
  get_filename_component(here ${script} DIRECTORY)
  file(READ ${script} text)
  file(GLOB siblings LIST_DIRECTORIES false ${here}/*)
  set(inputs ${script})
  foreach(f ${siblings})
    get_filename_component(base ${f} NAME)
    string(FIND "${text}" "${base}" at)
    if(NOT at EQUAL -1 AND NOT f STREQUAL script)
      list(APPEND inputs ${f})
    endif()
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/fixtures/${name}.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND bash ${VELK_ROOT}/cmake/make-fixtures.sh ${script} ${dir} ${stamp}
    DEPENDS ${inputs} ${VELK_ROOT}/cmake/make-fixtures.sh
    COMMENT "Fixtures ${name}" VERBATIM)
  add_custom_target(fixtures_${name} ALL DEPENDS ${stamp})
endfunction()

# Test programs compile their files in batches, each batch one translation
# unit: the headers every test file includes (GoogleTest, the standard
# library, the library under test) are read, instantiated and compiled once
# per batch instead of once per file, which cuts the tests' compile time by
# more than half. The batch files include the sources by their path below the
# source root, so objects stay the same from one checkout to another.
option(VELK_UNITY_TESTS "Compile test programs in batches of source files" ON)
set(VELK_UNITY_BATCH 16 CACHE STRING "Source files per batch of a test program")
option(VELK_UNITY_LIBS "Compile the portable libraries in batches of source files" ON)
set(VELK_UNITY_LIB_BATCH 16 CACHE STRING "Source files per batch of a portable library")

# velk_unity_sources(out name sources... [BATCH n]): the sources to compile
# instead, n files a batch (VELK_UNITY_BATCH by default).
function(velk_unity_sources out name)
  cmake_parse_arguments(A "" "BATCH" "" ${ARGN})
  if(NOT A_BATCH)
    if(NOT VELK_UNITY_TESTS)
      set(${out} ${A_UNPARSED_ARGUMENTS} PARENT_SCOPE)
      return()
    endif()
    set(A_BATCH ${VELK_UNITY_BATCH})
  endif()
  set(result)
  set(batch)
  set(index 0)
  set(sources ${A_UNPARSED_ARGUMENTS})
  list(LENGTH sources left)
  foreach(src ${sources})
    math(EXPR left "${left} - 1")
    get_filename_component(abs ${src} ABSOLUTE)
    if(NOT abs MATCHES "\\.cpp$" OR NOT abs MATCHES "^${VELK_ROOT}/")
      list(APPEND result ${src})
    else()
      file(RELATIVE_PATH rel ${VELK_ROOT} ${abs})
      list(APPEND batch ${rel})
    endif()
    list(LENGTH batch n)
    if(n GREATER 0 AND (n EQUAL A_BATCH OR left EQUAL 0))
      set(text "// Generated: one batch of ${name}'s sources.\n")
      foreach(rel ${batch})
        string(APPEND text "#include \"${rel}\"\n")
      endforeach()
      set(file ${CMAKE_CURRENT_BINARY_DIR}/unity/${name}_${index}.cpp)
      file(CONFIGURE OUTPUT ${file} CONTENT "${text}")
      list(APPEND result ${file})
      set(batch)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Fails the configure when a source compiled in a batch has flags of its own.
function(_velk_check_batched name batched)
  foreach(src ${batched})
    foreach(prop COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES SKIP_PRECOMPILE_HEADERS)
      get_source_file_property(value ${src} ${prop})
      if(value)
        message(FATAL_ERROR "${name}: ${src} has ${prop} of its own; name it under ALONE in velk_library")
      endif()
    endforeach()
  endforeach()
endfunction()

# velk_test(name LABEL label SOURCES ... [LIBS ...] [FIXTURES ...] [ENV VAR=value ...])
# A GoogleTest program; each test case is one CTest test labelled `label`.
# A test finds its fixture files through $VELK_FIXTURES_<NAME>.
function(velk_test name)
  cmake_parse_arguments(A "" "LABEL" "SOURCES;LIBS;FIXTURES;ENV" ${ARGN})
  if(NOT VELK_UNIT_TESTS OR NOT A_SOURCES)
    return()
  endif()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  velk_unity_sources(sources ${name} ${A_SOURCES})
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${VELK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  if(VELK_TREE STREQUAL "san")
    # The sanitizers check the test code too, but it needs neither the
    # optimizer nor the fuzzer's coverage: unoptimized, it compiles in a
    # third of the time.
    target_compile_options(${name} PRIVATE -O0 -fno-sanitize=fuzzer-no-link)
  endif()
  # The source folder reaches tests through the environment only: a path in
  # the compile line would keep two clones from sharing compiled objects.
  set(env "VELK_SOURCE_DIR=${VELK_ROOT}" ${A_ENV})
  foreach(f ${A_FIXTURES})
    get_property(dir GLOBAL PROPERTY VELK_FIXTURE_DIR_${f})
    string(TOUPPER ${f} F)
    list(APPEND env "VELK_FIXTURES_${F}=${dir}")
    if(TARGET fixtures_${f})
      add_dependencies(${name} fixtures_${f})
    endif()
  endforeach()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS ${A_LABEL} TIMEOUT 300)
  # List-valued properties do not survive discovery's argument passing (the
  # second variable became a property name), so a script that CTest reads
  # after the discovered tests sets them.
  set(props ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${props} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
    "    ENVIRONMENT \"${env}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
endfunction()

# The RAR archives of libarchive's test suite, in the shared folder beside the
# checkout (or beside its worktree folder); empty when absent.
set(VELK_RAR_TESTDATA "")
foreach(dir ${VELK_ROOT}/../shared/testdata/rar ${VELK_ROOT}/../../shared/testdata/rar)
  if(NOT VELK_RAR_TESTDATA AND EXISTS ${dir}/LISTING.tsv)
    get_filename_component(VELK_RAR_TESTDATA ${dir} ABSOLUTE)
  endif()
endforeach()

# velk_bench(name SOURCES ... [LIBS ...])
# A Google Benchmark program. CTest runs it briefly, with VELK_BENCH_SMOKE=1
# (benchmarks then use small inputs), so it keeps working; no timing is checked.
function(velk_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT VELK_TREE STREQUAL "native")
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${VELK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_test(NAME bench_${name} COMMAND ${name} --benchmark_min_time=0.001)
  set_tests_properties(bench_${name} PROPERTIES LABELS bench TIMEOUT 600 ENVIRONMENT "VELK_BENCH_SMOKE=1")
endfunction()

# velk_fuzz(name SOURCES ... [LIBS ...] [ENV VAR=value ...])
# A libFuzzer target, built in the sanitized tree beside the unit tests (the
# libraries there carry the fuzzer's instrumentation). CTest runs each target
# for its share of VELK_FUZZ_BUDGET (cmake/run-fuzzer.sh) over the committed
# seeds in fuzz/corpus/<name>, with ENV set; new inputs and crashes go to
# <tree>/fuzz-work/<name>/.
function(velk_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT VELK_TREE STREQUAL "san" OR NOT VELK_FUZZ_TARGETS)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  set(count_file ${CMAKE_BINARY_DIR}/fuzzers/count)
  add_test(NAME fuzz_${name}
    COMMAND bash ${VELK_ROOT}/cmake/run-fuzzer.sh $<TARGET_FILE:${name}> ${VELK_ROOT}/fuzz/corpus/${name}
            ${CMAKE_BINARY_DIR}/fuzz-work/${name} ${VELK_FUZZ_BUDGET} ${count_file})
  math(EXPR limit "${VELK_FUZZ_BUDGET} * 4 + 120")
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT ${limit})
  if(A_ENV)
    set_tests_properties(fuzz_${name} PROPERTIES ENVIRONMENT "${A_ENV}")
  endif()
  get_property(targets GLOBAL PROPERTY VELK_FUZZ_TARGETS_LIST)
  if(NOT targets)
    # Once every target is declared, record how many share the budget.
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _velk_write_fuzz_count)
  endif()
  set_property(GLOBAL APPEND PROPERTY VELK_FUZZ_TARGETS_LIST ${name})
endfunction()

function(_velk_write_fuzz_count)
  set(file ${CMAKE_BINARY_DIR}/fuzzers/count)
  get_property(targets GLOBAL PROPERTY VELK_FUZZ_TARGETS_LIST)
  list(LENGTH targets n)
  file(WRITE ${file}.new "${n}\n")
  file(COPY_FILE ${file}.new ${file} ONLY_IF_DIFFERENT)
  file(REMOVE ${file}.new)
endfunction()

# ---- tree options ----
if(VELK_TREE STREQUAL "native")
  find_program(VELK_WINEGXX NAMES wineg++ wineg++-stable)
  if(VELK_WINEGXX)
    set(win_default ON)
  else()
    set(win_default OFF)
  endif()
  option(VELK_WIN "Build the Windows half with wineg++" ${win_default})
  option(VELK_ASAN "Run the unit tests in the sanitized clang tree (AddressSanitizer and UBSan)" OFF)
  option(VELK_FUZZ "Build the libFuzzer targets in the sanitized clang tree and run them from CTest" OFF)
  if(VELK_ASAN)
    set(VELK_UNIT_TESTS OFF)
  endif()
endif()
option(VELK_FUZZ_TARGETS "Build and register the fuzz targets (sanitized tree only)" OFF)
set(VELK_FUZZ_BUDGET 240 CACHE STRING
  "Seconds of fuzzing all targets share per two cores; each target runs for BUDGET * cores / 2 / targets")

# A tree driven by the native tree finds there the fixtures made for it.
if(VELK_PARENT_FIXTURES_FILE AND EXISTS ${VELK_PARENT_FIXTURES_FILE})
  include(${VELK_PARENT_FIXTURES_FILE})
endif()
