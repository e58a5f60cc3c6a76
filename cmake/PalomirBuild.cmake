# Project-wide build settings: compiler cache, warnings, sanitizers and the
# helpers every module uses to declare its library and its tests.

find_program(PALOMIR_CCACHE ccache)
if(PALOMIR_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    # The test executables compile with precompiled headers, which the cache
    # serves only when told to ignore their defines and time macros.
    # With the source tree as its base folder the cache rewrites the tree's
    # paths relative to the build folder, and leaves the build folder out of
    # its keys: clones and worktrees of the same sources then share entries.
    set(palomir_ccache env CCACHE_SLOPPINESS=pch_defines,time_macros
        "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" CCACHE_NOHASHDIR=1 "${PALOMIR_CCACHE}")
    set(CMAKE_C_COMPILER_LAUNCHER ${palomir_ccache})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${palomir_ccache})
    set(palomir_relative_sources ON)
endif()

set(PALOMIR_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")

add_compile_options(-Wall -Wextra)
# CI builds with every warning an error (.ci/run); a build of one's own may
# keep going past one.
option(PALOMIR_WERROR "Treat every compiler warning as an error" OFF)
if(PALOMIR_WERROR)
    add_compile_options(-Werror)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports values built into a std::variant alternative through
    # designated initialisers as "maybe uninitialized"; the warning is false
    # there and buries real ones. -Wuninitialized stays on.
    add_compile_options(-Wno-maybe-uninitialized)
endif()
# Source locations in contract reports name files relative to the repository
# root. Through the cache they are relative already ("../" in front, which the
# reports drop); an absolute prefix in the flags would put each tree's folder
# into the cache's keys.
if(NOT palomir_relative_sources)
    add_compile_options("-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")
endif()

if(PALOMIR_SANITIZE)
    add_compile_options("-fsanitize=${PALOMIR_SANITIZE}" -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_link_options("-fsanitize=${PALOMIR_SANITIZE}")
    if(PALOMIR_SANITIZE MATCHES "thread")
        # Debian's libprotobuf is built without ThreadSanitizer, and its map
        # headers change the layout of MapFieldBase when __SANITIZE_THREAD__ is
        # set: our code must see the same layout as the library.
        add_compile_options(-U__SANITIZE_THREAD__)
        # libstdc++ reads that macro too, to keep shared_ptr's release on the
        # atomic path ThreadSanitizer understands; without it, the last release
        # after a weak reference went on another thread is reported as a race.
        add_compile_definitions(_GLIBCXX_TSAN=1)
    endif()
endif()

# A sanitized tree runs the tests only: its benchmarks would measure the
# instrumentation, and the optimised ones are among the longest to compile.
option(PALOMIR_BENCHMARKS "Build the Google Benchmark executables of bench/" ON)

option(PALOMIR_FUZZ "Build the libFuzzer targets of fuzz/ (needs clang)" OFF)
if(PALOMIR_FUZZ)
    # Coverage feedback from every library a fuzz target links, not only from
    # the target's own file.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(SYSTEMD IMPORTED_TARGET libsystemd)

# palomir_module(NAME foundation [RECURSE] [SEPARATE] [EXCLUDE folder...] DEPENDS ...
#                PRIVATE_DEPENDS ...)
# Declares the static library palomir_<NAME> from the .cpp files of the current
# folder (and of its subfolders with RECURSE, except the EXCLUDE folders, which
# declare targets of their own); public headers live under include/palomir/<NAME>/.
# Its files are compiled several to a unit (palomir_unity), unless SEPARATE.
function(palomir_module)
    cmake_parse_arguments(ARG "RECURSE;SEPARATE" "NAME" "DEPENDS;PRIVATE_DEPENDS;EXCLUDE" ${ARGN})
    if(ARG_RECURSE)
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    else()
        file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    endif()
    foreach(folder IN LISTS ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${folder}/")
    endforeach()
    add_library(palomir_${ARG_NAME} STATIC ${sources})
    target_include_directories(palomir_${ARG_NAME} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include")
    target_link_libraries(palomir_${ARG_NAME} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
    if(NOT ARG_SEPARATE)
        palomir_unity(palomir_${ARG_NAME})
    endif()
endfunction()

# palomir_test_code_options(target)
# Optimised builds compile a test target's own files at -O1 with line tables
# only; debug builds keep their flags.
function(palomir_test_code_options target)
    target_compile_options(${target} PRIVATE
        $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O1>
        $<$<CONFIG:RelWithDebInfo>:-g1>)
endfunction()

# palomir_unity(target)
# A target's files are compiled eight to a unit: most of a file's compile time
# is spent on what its neighbours compile too (the templates of the standard
# library, protobuf, Qt and GoogleTest instantiated for it, and the precompiled
# header loaded), which a unit does once. Files of one target share a unit, so
# the names of their anonymous namespaces must not collide.
option(PALOMIR_UNITY "Compile the files of a library or test executable several to a unit" ON)
function(palomir_unity target)
    if(PALOMIR_UNITY)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
        # A unit includes its files by absolute path, so their source
        # locations would carry this tree's folder.
        target_compile_options(${target} PRIVATE "-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            # A unit includes its files as GCC includes headers, so a class
            # or coroutine frame of a file that holds a value of a type of
            # the file's anonymous namespace looks to GCC like a header's
            # class open to clashing definitions; each file is in one unit
            # only, so there is none.
            target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
        endif()
    endif()
endfunction()

# The headers nearly every test file includes, compiled once per test
# executable instead of once per file.
set(PALOMIR_TEST_PRECOMPILED_HEADERS
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstring>
    <filesystem> <fstream> <functional> <future> <map> <memory> <mutex> <optional> <set>
    <span> <string> <string_view> <thread> <utility> <vector>)

# palomir_precompiled_header_host(target [TESTS] HEADERS header... LINKS target...)
# A target of one empty unit whose only job is to compile HEADERS once, so
# that many targets load that one precompiled header instead of compiling a
# copy each (with debug information one takes 130 to 350 MB). With TESTS it is
# an executable built with the test code's flags (palomir_test_code_options,
# position-independent executable code), for test executables; otherwise a
# static library with the modules' flags. The targets reusing it must share
# those flags: the compiler checks the code model, whether it optimises, and
# the macros the headers test, and with any difference it ignores the header
# and warns (-Winvalid-pch), compiling the headers themselves instead.
function(palomir_precompiled_header_host target)
    cmake_parse_arguments(ARG "TESTS" "" "HEADERS;LINKS" ${ARGN})
    set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
    if(ARG_TESTS)
        set(text "int main() { return 0; }\n")
    else()
        set(text "// The precompiled header's own unit.\n")
    endif()
    if(NOT EXISTS "${source}")
        file(WRITE "${source}" "${text}")
    endif()
    if(ARG_TESTS)
        add_executable(${target} "${source}")
        palomir_test_code_options(${target})
    else()
        add_library(${target} STATIC "${source}")
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_LINKS})
    palomir_unity(${target})
    set(headers ${ARG_HEADERS})
    list(TRANSFORM headers REPLACE ">" "$<ANGLE-R>")
    list(TRANSFORM headers REPLACE "^(.+)$" "$<$<COMPILE_LANGUAGE:CXX>:\\1>")
    target_precompile_headers(${target} PRIVATE ${headers})
    if(PALOMIR_CCACHE)
        target_compile_options(${target} PRIVATE -fpch-preprocess)
    endif()
endfunction()

# palomir_tests(NAME foundation [RECURSE] [OPTIMISED] DEPENDS ... [PRECOMPILE header...]
#               [CAMERA_FILES pattern...] [MODEL_HUB pattern...])
# One GoogleTest executable per module from the .cpp files of the current folder
# (and of its subfolders with RECURSE, except a support/ folder, which holds a
# helper library of its own). The PRECOMPILE headers (the module's own heavy
# ones) join the common precompiled headers. The tests matching the
# CAMERA_FILES patterns (GoogleTest filters, "Suite.*") need the optional
# camera files and carry the CTest label camera-files; those matching the
# MODEL_HUB patterns download published weights from the model hub (skipping by
# name where it cannot be reached) and carry the label model-hub.
# The tests' own files are compiled as palomir_test_code_options says, unless
# OPTIMISED: tests that compile kernel rows themselves keep the modules' flags,
# so that they check the code as it ships.
function(palomir_tests)
    cmake_parse_arguments(ARG "RECURSE;OPTIMISED" "NAME" "DEPENDS;PRECOMPILE;CAMERA_FILES;MODEL_HUB"
                          ${ARGN})
    if(ARG_RECURSE)
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
        list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/support/")
    else()
        file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    endif()
    add_executable(palomir_${ARG_NAME}_tests ${sources})
    target_link_libraries(palomir_${ARG_NAME}_tests PRIVATE palomir_test_support ${ARG_DEPENDS})
    if(NOT ARG_OPTIMISED)
        palomir_test_code_options(palomir_${ARG_NAME}_tests)
    endif()
    palomir_unity(palomir_${ARG_NAME}_tests)
    # The shared header is C++ only: a C file of a module's tests sets
    # SKIP_PRECOMPILE_HEADERS.
    if(NOT ARG_OPTIMISED AND NOT ARG_PRECOMPILE)
        # The common headers, compiled once for every executable of the
        # test code's flags.
        target_precompile_headers(palomir_${ARG_NAME}_tests REUSE_FROM palomir_test_precompiled)
    else()
        # C++ files only: a module's tests may hold C files too.
        set(headers ${PALOMIR_TEST_PRECOMPILED_HEADERS} ${ARG_PRECOMPILE})
        list(TRANSFORM headers REPLACE ">" "$<ANGLE-R>")
        list(TRANSFORM headers REPLACE "^(.+)$" "$<$<COMPILE_LANGUAGE:CXX>:\\1>")
        target_precompile_headers(palomir_${ARG_NAME}_tests PRIVATE ${headers})
    endif()
    if(PALOMIR_CCACHE)
        target_compile_options(palomir_${ARG_NAME}_tests PRIVATE -fpch-preprocess)
    endif()
    # The synthetic RAW fixtures are there before any test runs.
    add_dependencies(palomir_${ARG_NAME}_tests palomir_made_fixtures)
    if(ARG_MODEL_HUB)
        list(JOIN ARG_MODEL_HUB ":" hub_filter)
        set(others "${hub_filter}")
        if(ARG_CAMERA_FILES)
            list(JOIN ARG_CAMERA_FILES ":" camera_filter)
            string(APPEND others ":${camera_filter}")
            gtest_discover_tests(palomir_${ARG_NAME}_tests DISCOVERY_TIMEOUT 60
                                 TEST_FILTER "${camera_filter}" PROPERTIES LABELS camera-files)
        endif()
        gtest_discover_tests(palomir_${ARG_NAME}_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "-${others}")
        gtest_discover_tests(palomir_${ARG_NAME}_tests DISCOVERY_TIMEOUT 60
                             TEST_FILTER "${hub_filter}" PROPERTIES LABELS model-hub)
    else()
        palomir_discover_tests(palomir_${ARG_NAME}_tests ${ARG_CAMERA_FILES})
    endif()
endfunction()

# palomir_discover_tests(target [camera-file pattern...])
# Registers the GoogleTest cases of `target`; those matching the patterns are
# labelled camera-files.
function(palomir_discover_tests target)
    if(ARGN)
        list(JOIN ARGN ":" camera_filter)
        gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${camera_filter}")
        gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${camera_filter}"
                             PROPERTIES LABELS camera-files)
    else()
        gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
    endif()
endfunction()

# palomir_tests_asking_beyond_memory(palomir_merge_tests Suite.Name ...)
# Under AddressSanitizer or ThreadSanitizer, whose allocators end the process
# on a request they cannot serve, the named tests of the executable run with
# allocator_may_return_null=1 added to ASAN_OPTIONS or TSAN_OPTIONS, so that
# malloc and calloc fail as the C library's do and the code under test sees
# the null pointer. The tests are named after their discovery, so the
# properties are set when CTest reads the discovered tests; nothing changes in
# other builds.
function(palomir_tests_asking_beyond_memory target)
    if(PALOMIR_SANITIZE MATCHES "address")
        set(options ASAN_OPTIONS)
    elseif(PALOMIR_SANITIZE MATCHES "thread")
        set(options TSAN_OPTIONS)
    else()
        return()
    endif()
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_beyond_memory.cmake")
    set(content "")
    foreach(name IN LISTS ARGN)
        string(APPEND content "set_tests_properties(\"${name}\" PROPERTIES ENVIRONMENT_MODIFICATION "
               "\"${options}=string_append::allocator_may_return_null=1\")\n")
    endforeach()
    file(WRITE "${script}" "${content}")
    # After the discovered tests' own include file, which palomir_tests added.
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# palomir_tests_beside_misread_tls(palomir_ai_runtime_tests Suite.Name ...)
# Under AddressSanitizer the named tests of the executable run with
# intercept_tls_get_addr=0 added to ASAN_OPTIONS. GCC 12's sanitizer runtime
# takes a dynamic thread-local block that happens to start at one offset in a
# page for one carrying the header of glibc releases before 2.25 and reads a
# bogus range from the words before it; at exit the leak checker's tracer dies
# scanning that range, after the test itself has passed. Such blocks come from
# the libraries a plugin opened with dlopen brings, and where one lands is
# fixed by the test's allocations, so the setting goes to the tests where it
# does and no further: their leaks are still checked, only pointers held in
# dynamic thread-local storage go unseen. The leading separator keeps options
# the caller set apart from this one.
function(palomir_tests_beside_misread_tls target)
    if(NOT PALOMIR_SANITIZE MATCHES "address")
        return()
    endif()
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_misread_tls.cmake")
    set(content "")
    foreach(name IN LISTS ARGN)
        string(APPEND content "set_tests_properties(\"${name}\" PROPERTIES ENVIRONMENT_MODIFICATION "
               "\"ASAN_OPTIONS=string_append::intercept_tls_get_addr=0\")\n")
    endforeach()
    file(WRITE "${script}" "${content}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
