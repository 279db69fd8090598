# Helpers shared by every folder's CMakeLists.txt.

set(STROVIK_WARNINGS -Wall -Wextra)
# Tests, harnesses and benchmarks: in a Debug (sanitizer) build their
# GoogleTest templates are most of the compile time and little of the run
# time, so they are compiled with -Og; the library keeps -O1.
set(STROVIK_TEST_CODE_OPTIONS ${STROVIK_WARNINGS} $<$<CONFIG:Debug>:-Og>)
set(STROVIK_TEST_UNITY_BATCH 8 CACHE STRING "test sources compiled as one")
# scripts/test.sh runs three tests per core: a CPU-heavy test counts as three.
set(STROVIK_HEAVY_TEST_SLOTS 3 CACHE STRING "ctest slots a CPU-heavy test takes")
# A CPU-heavy test has twice a test's time: a busy machine stretches it most.
math(EXPR STROVIK_HEAVY_TEST_TIMEOUT "${STROVIK_TEST_TIMEOUT} * 2")

# lld links the sanitizer builds' large test programs several times faster
# than the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld STROVIK_HAVE_LLD)
if(STROVIK_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(STROVIK_SANITIZE)
  add_compile_options(-fsanitize=${STROVIK_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${STROVIK_SANITIZE})
endif()

# Coverage for libFuzzer in every object; the harnesses link its driver.
if(STROVIK_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# strovik_library(<folder> [DEPS targets...] [PKG_MODULES names...] [LIBS libs...] [DEFINES defs...])
# Builds the static library strovik_<folder> from every source below <folder>/.
function(strovik_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS;PKG_MODULES;LIBS;DEFINES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(target strovik_${folder})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${STROVIK_WARNINGS})
  target_compile_definitions(${target} PUBLIC ${ARG_DEFINES})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} ${ARG_LIBS} Threads::Threads)
  if(ARG_PKG_MODULES)
    pkg_check_modules(${target}_pkgs REQUIRED IMPORTED_TARGET ${ARG_PKG_MODULES})
    target_link_libraries(${target} PUBLIC PkgConfig::${target}_pkgs)
  endif()
endfunction()

# strovik_test_suite(<folder> [DEPS targets...] [ENVIRONMENT VAR=value...] [CPU_HEAVY gtest-filter]
#                    [REAL_TIME])
# One GoogleTest program, test_<folder>, from every source below tests/<folder>/.
# CPU_HEAVY names the tests that keep a core busy (ffmpeg, encoders, decoders)
# or must have one when their media fall due (played in real time): each takes STROVIK_HEAVY_TEST_SLOTS of ctest's parallel slots, so that many
# waiting tests run beside them but only a few heavy ones at once, and twice
# a test's time, which a busy machine stretches most. REAL_TIME labels them
# real_time: they judge what a device heard as it played, and scripts/test.sh
# runs them once the others are done.
function(strovik_test_suite folder)
  cmake_parse_arguments(ARG "REAL_TIME" "CPU_HEAVY" "DEPS;ENVIRONMENT" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(target test_${folder})
  add_executable(${target} ${sources})
  # Each test source parses GoogleTest and the library's headers again: compiled
  # in batches, a folder's tests build in about half the time.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${STROVIK_TEST_UNITY_BATCH})
  # GCC takes a batched source for a header and warns of every fixture in an
  # anonymous namespace, which is where a test file keeps its fixtures. A
  # Release run is for the library at full speed: the tests' own code, mostly
  # templates, is compiled at -O1, a third faster.
  target_compile_options(${target} PRIVATE ${STROVIK_TEST_CODE_OPTIONS} $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>
                         $<$<CONFIG:Release>:-O1>)
  # ctest starts the program once per test: as a position-dependent program
  # it needs no start-up relocation pass over its million data pointers.
  target_link_options(${target} PRIVATE -no-pie)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} strovik_test_support)
  target_compile_definitions(${target} PRIVATE
    STROVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}" STROVIK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # Listing the tests starts the library's threads: slow under a sanitizer on a busy machine.
  set(discovery DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # An empty ENVIRONMENT would take the next property's name as its value.
  set(properties TIMEOUT ${STROVIK_TEST_TIMEOUT})
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(NOT ARG_CPU_HEAVY)
    gtest_discover_tests(${target} ${discovery} PROPERTIES ${properties})
    return()
  endif()
  gtest_discover_tests(${target} ${discovery} TEST_FILTER "-${ARG_CPU_HEAVY}" PROPERTIES ${properties})
  list(APPEND properties TIMEOUT ${STROVIK_HEAVY_TEST_TIMEOUT} PROCESSORS ${STROVIK_HEAVY_TEST_SLOTS})
  if(ARG_REAL_TIME)
    list(APPEND properties LABELS real_time)
  endif()
  gtest_discover_tests(${target} ${discovery} TEST_FILTER "${ARG_CPU_HEAVY}" PROPERTIES ${properties})
endfunction()

# strovik_benchmark(<name> sources... [DEPS targets...])
function(strovik_benchmark name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${STROVIK_TEST_CODE_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} strovik_bench_support benchmark::benchmark)
endfunction()
