# Shared build settings for every deliverable.
#
# The staged install tree lives in ${KAVRA_STAGE_DIR}: programs, libkavracore.so and
# libkplatform.so at its top, module libraries in system/, resource packages in resources/,
# application manifests in apps/. Outputs are written there directly, so the build tree
# always holds a runnable install.

# ccache, when present, serves repeated builds (CCACHE_DISABLE=1 turns it off), also those of
# another checkout of the tree, such as CI's fresh clone after a developer's build: paths below the
# source folder are hashed relative to it, the debug information names the folders relative to it
# (-fdebug-prefix-map, which also keeps the build folder's own path out of the hash), source
# batches include their sources by relative paths and the build's own folders reach the sources
# through a generated file (cmake/KavraUnity.cmake). The cache holds the two builds of a test run.
find_program(CCACHE_PROGRAM ccache)
find_program(ENV_PROGRAM env)
if(CCACHE_PROGRAM AND ENV_PROGRAM)
  set(kavra_launcher ${ENV_PROGRAM} CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    CCACHE_MAXSIZE=${KAVRA_CCACHE_SIZE} ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${kavra_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${kavra_launcher})
endif()
add_compile_options(-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.)

set(KAVRA_STAGE_DIR ${CMAKE_BINARY_DIR}/stage)
set(KAVRA_STAGE_SYSTEM_DIR ${KAVRA_STAGE_DIR}/system)
set(KAVRA_STAGE_RESOURCES_DIR ${KAVRA_STAGE_DIR}/resources)
file(MAKE_DIRECTORY ${KAVRA_STAGE_DIR} ${KAVRA_STAGE_SYSTEM_DIR} ${KAVRA_STAGE_RESOURCES_DIR})

set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# GCC 12's -Wrestrict reports impossible overlaps inside std::string concatenation in optimised
# builds, and its -Warray-bounds, -Wstringop-overflow and -Wstringop-overread out-of-bounds
# copies inside std::vector::insert of a few bytes once inlined at -O3 (known false positives of
# that release; the sanitizer build checks the same accesses as they run).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict $<$<NOT:$<CONFIG:Debug>>:-Wno-array-bounds>
    $<$<NOT:$<CONFIG:Debug>>:-Wno-stringop-overflow> $<$<NOT:$<CONFIG:Debug>>:-Wno-stringop-overread>)
endif()
if(KAVRA_WERROR)
  add_compile_options(-Werror)
endif()
# GCC collects its garbage first when a compile's heap reaches a size it guesses from the memory
# of the machine (128 MB at most): a batch of test files, about 500 MB, spends a tenth of its
# time collecting. From 512 MB on, it collects about once in a compile.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(--param=ggc-min-heapsize=524288)
endif()
# Line tables are all that a test run's reports need (function, file and line of each frame, for
# the sanitizers, their leak suppressions and the crash reports): the descriptions of variables
# and types that -g adds cost about a tenth of each compile. The sanitizer build always does
# without them; scripts/test asks for them in the optimised build it tests (KAVRA_DEBUG_LINES).
if(KAVRA_DEBUG_LINES OR KAVRA_SANITIZE)
  add_compile_options(-g1)
endif()
# One sanitizer build serves both the unit tests under AddressSanitizer and UndefinedBehavior-
# Sanitizer and, with clang, the libFuzzer targets: only the fuzz programs link libFuzzer, and only
# the code the fuzz targets are written for carries the fuzzer's coverage instrumentation (inert
# outside a fuzz target; see kavra_fuzz_coverage).
if(KAVRA_FUZZ AND NOT KAVRA_SANITIZE)
  set(KAVRA_SANITIZE ON)
endif()
if(KAVRA_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "KAVRA_FUZZ needs clang (libFuzzer)")
endif()
if(KAVRA_SANITIZE)
  set(kavra_sanitizers address,undefined)
  add_compile_options(-fsanitize=${kavra_sanitizers} -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # GCC announces the address sanitizer with this macro; clang does not, and code that must know
  # (memory bounds that the sanitizer's quarantine makes meaningless) tests it.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_definitions(__SANITIZE_ADDRESS__=1)
  endif()
endif()

# lld links the many test programs about three times faster than the system's default linker.
option(KAVRA_LLD "Link with lld when the compiler can use it" ON)
if(KAVRA_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld KAVRA_HAVE_LLD)
  if(KAVRA_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Shared libraries must resolve every symbol at link time.
if(NOT KAVRA_SANITIZE AND NOT KAVRA_FUZZ)
  set(KAVRA_NO_UNDEFINED -Wl,-z,defs)
endif()

# kavra_shared_library(<target> OUTPUT_DIR <dir> SOURCES ...)
function(kavra_stage_target target dir)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${dir}
    RUNTIME_OUTPUT_DIRECTORY ${dir})
endfunction()

# GoogleTest and the standard headers every test file reads, parsed once for each test program.
# Only with clang, which reads a precompiled header lazily: gcc maps the whole 130 MB file into
# every compile, which costs more CPU than parsing the headers again (measured per test file:
# 7.8-12.9 s with it, 6.9-10.9 s without, plus about 16 s to make each one).
set(KAVRA_TEST_PCH <gtest/gtest.h> <gmock/gmock.h> <algorithm> <atomic> <chrono> <cstdint>
  <cstring> <functional> <map> <memory> <mutex> <string> <thread> <vector>)

# The X display tests' own view of the display (tests/support/XWindowQuery.h: top-level windows by
# owner process, class, type and title).
if(KAVRA_X11_TESTS)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KAVRA_X11_TEST_XCB REQUIRED IMPORTED_TARGET GLOBAL xcb xcb-res)
endif()

# Tests: every tests/*_test.cpp of a component becomes one GoogleTest binary.
function(kavra_add_tests name)
  cmake_parse_arguments(T "ISOLATED;NO_WM;ALONE" "LABEL;DIR;TIMEOUT;LOCK;BARE_ONLY" "LIBS;ALSO_BARE" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_DIR)
    set(T_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  endif()
  if("x11" IN_LIST T_LABEL AND NOT KAVRA_X11_TESTS)
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${T_DIR}/*_test.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  set_property(GLOBAL APPEND PROPERTY KAVRA_TEST_TARGETS ${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # The header takes about as long to make as three compiles save by reading it: only programs
  # of more than two batches of sources have one.
  list(LENGTH srcs source_count)
  if(KAVRA_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND source_count GREATER 16)
    target_precompile_headers(${name} PRIVATE ${KAVRA_TEST_PCH})
  endif()
  # In an optimised build the code under test, in the libraries, modules and programs, is
  # compiled as it ships; the test programs' own sources (fixtures, fakes and assertions) are not
  # optimised at all: a batch of test files compiles in less than half of its -O1 time (GCC 12:
  # 7.3 s against 16.8 s for eight files), the test files are two thirds of a build's compile
  # time, and what they run themselves is a small part of a test's time.
  target_compile_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O0>)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  set_target_properties(${name} PROPERTIES BUILD_RPATH "${KAVRA_STAGE_DIR}")
  target_compile_definitions(${name} PRIVATE KAVRA_STAGE_DIR="${KAVRA_STAGE_DIR}"
    KAVRA_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  set(labels unit)
  if(T_LABEL)
    set(labels ${T_LABEL})
  endif()
  # Tests labelled x11 drive an X display: each test process gets a display of its own
  # (tests/support/x11-session: a new Xvfb with openbox on it at 1920x1080, a teacher's
  # desktop), so that the programs' tests run side by side. Options:
  #   ALSO_BARE <gtest filter>... the tests it names (one filter, or several: they are joined
  #                            with ":") run once more (the name ending in ".nowm") without a
  #                            window manager at 1280x1024, as a machine without one shows them:
  #                            windows land where the program puts them, and nothing raises,
  #                            focuses or frames them but the program. Only tests whose behaviour
  #                            differs between the two (stacking, focus, placement, frames,
  #                            override-redirect windows) are named, each list with its reason in
  #                            the program's build file ("*" names them all). Without
  #                            KAVRA_X11_BARE no test runs twice;
  #   NO_WM                    the program's tests check what only a display without a window
  #                            manager shows and run that way only;
  #   BARE_ONLY <gtest filter> the tests it names run without a window manager only (each such
  #                            list says why in its program's build file);
  #   LOCK <name>              the program's tests change something outside their own folders
  #                            and display (the staged install's data) and run one at a time with
  #                            every other test that names the same lock;
  #   ALONE                    each test runs while no other test does (a road through simulated
  #                            devices that the tests of other programs drive too).
  # The other tests run on the headless display whether or not a server is there, as they do
  # under the sanitizers (a process that once opened the X display leaves its connection to any
  # child it forks, and such a child hangs on its first request).
  set(x11 FALSE)
  set(display DISPLAY=)
  if("x11" IN_LIST labels)
    set(x11 TRUE)
    set(display)
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/support/x11-session)
    target_link_libraries(${name} PRIVATE PkgConfig::KAVRA_X11_TEST_XCB)
  endif()
  # ISOLATED: the program's tests share objects whose events arrive late (a test would see the
  # previous one's), so each keeps a process of its own.
  if(KAVRA_TEST_SHARDS GREATER 0 AND NOT x11 AND NOT T_ISOLATED)
    # A few processes for each program, each running its share of the tests: a test process
    # takes about half a second of CPU to start (more under the sanitizers), which one process
    # per test pays two thousand times over. Tests on the X display keep a process each.
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/ShardVariables.cpp)
    math(EXPR last "${KAVRA_TEST_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}.shard${shard} COMMAND ${name})
      set_tests_properties(${name}.shard${shard} PROPERTIES LABELS "${labels}" TIMEOUT 1200
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${KAVRA_TEST_SHARDS};GTEST_SHARD_INDEX=${shard};${display}")
    endforeach()
  elseif(x11)
    # The limit only ends a test that hangs: the longest X display tests (nine screen reads and
    # presses of a calibration) take over a minute on two loaded cores; a program whose road is
    # longer still names its own (TIMEOUT).
    # (One value each: gtest_discover_tests loses a list's separators among the test properties.)
    # A program's tests run one at a time, both runs of each among them: they share the program's
    # fixed ports, rendezvous names and simulated devices.
    set(lock RESOURCE_LOCK ${name})
    if(T_LOCK)
      set(lock RESOURCE_LOCK ${T_LOCK})
    endif()
    if(T_ALONE)
      list(APPEND lock RUN_SERIAL TRUE)
    endif()
    set(managed)
    if(T_BARE_ONLY)
      set(managed TEST_FILTER "-${T_BARE_ONLY}")
    endif()
    if(NOT T_NO_WM)
      gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST ${managed} PROPERTIES LABELS "${labels}"
        TIMEOUT ${T_TIMEOUT} ENVIRONMENT "KAVRA_X11_SESSION=openbox:1920x1080x24" ${lock})
    endif()
    # The bare run: every test with NO_WM, else those ALSO_BARE and BARE_ONLY name.
    set(bare)
    if(T_NO_WM)
      set(bare "*")
    else()
      if(KAVRA_X11_BARE AND T_ALSO_BARE)
        list(APPEND bare ${T_ALSO_BARE})
      endif()
      if(T_BARE_ONLY)
        list(APPEND bare "${T_BARE_ONLY}")
      endif()
      list(JOIN bare ":" bare)
    endif()
    if(bare)
      gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_FILTER "${bare}" TEST_SUFFIX .nowm
        TEST_LIST ${name}_NOWM PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "KAVRA_X11_SESSION=none:1280x1024x24" ${lock})
    endif()
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT}
      ENVIRONMENT ${display})
  endif()
endfunction()

# Exports exactly the given C symbols from a shared library (everything else is local,
# including template instantiations of the C++ library).
function(kavra_export_only target)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map)
  list(JOIN ARGN "; " symbols)
  file(WRITE ${script} "{\n  global: ${symbols};\n  local: *;\n};\n")
  target_link_options(${target} PRIVATE "-Wl,--version-script=${script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()

# kavra_add_fuzz_target(<name> <source> LIBS <subject> ...): a libFuzzer target, built with
# KAVRA_FUZZ. The first library named is the code the target is written for: it carries the
# coverage instrumentation that guides the fuzzer (see kavra_fuzz_coverage). Its seed inputs live
# in fuzz/corpus/<name without _fuzz>/ beside the source.
function(kavra_add_fuzz_target name source)
  if(NOT KAVRA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  list(GET F_LIBS 0 subject)
  set_property(GLOBAL APPEND PROPERTY KAVRA_FUZZ_SUBJECTS ${subject})
  set_target_properties(${name} PROPERTIES BUILD_RPATH "${KAVRA_STAGE_DIR}")
  # scripts/fuzz runs every target listed in <build>/fuzz_targets.txt: name, program, seeds.
  get_filename_component(source_dir ${source} DIRECTORY)
  string(REGEX REPLACE "_fuzz$" "" seeds ${name})
  if(NOT IS_ABSOLUTE ${source_dir})
    set(source_dir ${CMAKE_CURRENT_SOURCE_DIR}/${source_dir})
  endif()
  file(APPEND ${CMAKE_BINARY_DIR}/fuzz_targets.txt
    "${name} ${CMAKE_CURRENT_BINARY_DIR}/${name} ${source_dir}/corpus/${seeds}\n")
endfunction()
if(KAVRA_FUZZ)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz_targets.txt "")
endif()

# The fuzzer's coverage instrumentation (counters on every branch) adds to every compile of the
# sanitizer build's code and slows its unit tests: it goes only where a fuzz target looks.
# kavra_fuzz_coverage(<library> <source>...): of a library that is mostly not the fuzz targets'
# subject, only the sources named carry it (compiled outside the library's batches); every other
# subject library carries it whole.
function(kavra_fuzz_coverage target)
  set(files)
  foreach(file ${ARGN})
    get_filename_component(file ${file} ABSOLUTE)
    list(APPEND files ${file})
  endforeach()
  set_property(GLOBAL PROPERTY KAVRA_FUZZ_COVERAGE_${target} ${files})
endfunction()
# Called once every target exists.
function(kavra_apply_fuzz_coverage)
  if(NOT KAVRA_FUZZ)
    return()
  endif()
  get_property(subjects GLOBAL PROPERTY KAVRA_FUZZ_SUBJECTS)
  list(REMOVE_DUPLICATES subjects)
  foreach(subject ${subjects})
    get_target_property(type ${subject} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_property(files GLOBAL PROPERTY KAVRA_FUZZ_COVERAGE_${subject})
    if(files)
      set_source_files_properties(${files} TARGET_DIRECTORY ${subject} PROPERTIES
        COMPILE_OPTIONS -fsanitize=fuzzer-no-link SKIP_UNITY_BUILD_INCLUSION ON)
    else()
      target_compile_options(${subject} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
  endforeach()
endfunction()

# kavra_add_resource_package(<name> <source folder>): packs the folder (resource.xml, its
# localized resource[<locale>].xml documents, images, sounds...) into
# ${KAVRA_STAGE_DIR}/resources/<name>.krf with kavra-krfpack, again whenever a file of the folder
# changes. The target is named <name>_krf and is part of the default build.
function(kavra_add_resource_package name source)
  get_filename_component(source ${source} ABSOLUTE)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${source}/*)
  set(output ${KAVRA_STAGE_RESOURCES_DIR}/${name}.krf)
  add_custom_command(OUTPUT ${output}
    COMMAND kavra-krfpack ${source} ${output}
    DEPENDS kavra-krfpack ${inputs}
    COMMENT "Packing ${name}.krf"
    VERBATIM)
  add_custom_target(${name}_krf ALL DEPENDS ${output})
endfunction()

# kavra_add_benchmark(<name> <source> LIBS ...): a Google Benchmark program, built with
# KAVRA_BENCHMARKS. Benchmarks are run by hand, not by CTest.
if(KAVRA_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
function(kavra_add_benchmark name source)
  if(NOT KAVRA_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  # The tests' support headers serve benchmarks too (staged modules, test cores).
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  set_target_properties(${name} PROPERTIES BUILD_RPATH "${KAVRA_STAGE_DIR}")
endfunction()

# kavra_add_module(<name> SOURCES ... LIBS ...): a module library, staged as system/<name>.so
# (no "lib" prefix) exporting only KOSLoadModule. Its private libraries go to system/<name>/,
# which the module finds through its own $ORIGIN/<name> run path.
function(kavra_add_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS;EXPORTS" ${ARGN})
  add_library(${name} SHARED ${M_SOURCES})
  target_link_libraries(${name} PRIVATE kdklib ${M_LIBS} ${KAVRA_NO_UNDEFINED})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${KAVRA_STAGE_DIR}/system
    BUILD_RPATH "$ORIGIN/${name};$ORIGIN/..")
  kavra_export_only(${name} KOSLoadModule ${M_EXPORTS})
endfunction()
