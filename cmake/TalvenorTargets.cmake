# Helpers that give every area library, test and benchmark the same build settings.

set(TALVENOR_SOURCE_ROOT "${CMAKE_SOURCE_DIR}/src")
set(TALVENOR_WITH_DESKTOP "${CMAKE_SOURCE_DIR}/scripts/with-desktop")
# How a program of a ThreadSanitizer build (the "tsan" preset) runs, a test or a tool the build
# itself runs: see talvenor_add_test.
set(TALVENOR_TSAN_OPTIONS
    "halt_on_error=1 history_size=7 ignore_noninstrumented_modules=1 suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp")

# talvenor_apply_settings(<target> [TESTS])
# TESTS: the target's sources are tests, compiled with the tests' precompiled header.
function(talvenor_apply_settings target)
    if(TALVENOR_PRECOMPILED_HEADERS AND NOT "PRECOMPILED_ITSELF" IN_LIST ARGN)
        if("TESTS" IN_LIST ARGN)
            target_precompile_headers(${target} REUSE_FROM talvenor_precompiled_tests)
        else()
            target_precompile_headers(${target} REUSE_FROM talvenor_precompiled)
        endif()
    endif()
    # A precompiled header that does not fit is a warning, so with -Werror it stops the build
    # instead of silently parsing every header again.
    if(TALVENOR_PRECOMPILED_HEADERS)
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Winvalid-pch>)
    endif()
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    # Most of a compile went into generating the same Qt, standard-library and JSON templates once
    # per source file; a batch of sources generates them once. Sources keep their own includes:
    # the target talvenor_each_source (TalvenorEachSource.cmake) and the sanitizer presets compile
    # file by file, so a missing include still fails there.
    if(TALVENOR_UNITY_BUILD)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
        # A batch includes its sources, and GCC takes a type of a source's unnamed namespace used
        # in one of its classes for one from a header shared by several sources.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
        endif()
    endif()
    if(TALVENOR_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    # GLib headers use "signals" as an identifier.
    target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
    if(TALVENOR_SANITIZE)
        # Line tables only (after the build type's -g, so they win): the reports' stacks still
        # name file and line, and the tree, where every test program links the whole program
        # instrumented, takes a fraction of the disk.
        target_compile_options(${target} PRIVATE -fsanitize=${TALVENOR_SANITIZE} -fno-omit-frame-pointer -g1)
        target_link_options(${target} PRIVATE -fsanitize=${TALVENOR_SANITIZE})
        # GCC's flow analysis gives false "maybe uninitialized" warnings on instrumented code
        # (variants returned inside optionals); the sanitizer itself checks what it claims.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
            # The undefined-behaviour checks keep paths the optimiser would drop, and on them GCC
            # sees reads past the one byte of an empty QByteArray that a size test rules out.
            # The address checks test every read at run time.
            if(TALVENOR_SANITIZE MATCHES "undefined")
                target_compile_options(${target} PRIVATE -Wno-array-bounds)
            endif()
        endif()
    endif()
    # Coverage for libFuzzer's guidance in every library a fuzzer links.
    if(TALVENOR_BUILD_FUZZERS)
        target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
    if(NOT "PRECOMPILED_ITSELF" IN_LIST ARGN)
        talvenor_compile_each_source_alone(${target})
    endif()
endfunction()

# talvenor_add_fuzzer(<name> SOURCES ... CORPUS <folder> [LIBS ...])
# A libFuzzer program (with TALVENOR_BUILD_FUZZERS, clang only; see fuzz/CMakeLists.txt), or the
# same sources on fuzz/SmokeDriver.cpp. Either way CTest runs it once over each seed in CORPUS
# (label "fuzz"): named one by one, so libFuzzer runs them and stops, adding nothing to the folder.
function(talvenor_add_fuzzer name)
    cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_CORPUS)
        message(FATAL_ERROR "talvenor_add_fuzzer(${name}): CORPUS is required")
    endif()
    if(TALVENOR_BUILD_FUZZERS)
        add_executable(${name} ${ARG_SOURCES})
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    else()
        add_executable(${name} ${ARG_SOURCES} "${PROJECT_SOURCE_DIR}/fuzz/SmokeDriver.cpp")
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    # The shared input helpers: #include "FuzzInput.h"
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/fuzz")
    talvenor_apply_settings(${name})
    file(GLOB seeds CONFIGURE_DEPENDS LIST_DIRECTORIES false "${ARG_CORPUS}/*")
    if(NOT seeds)
        message(FATAL_ERROR "talvenor_add_fuzzer(${name}): no seeds in ${ARG_CORPUS}")
    endif()
    add_test(NAME ${name}_seeds COMMAND ${name} ${seeds})
    set_tests_properties(${name}_seeds PROPERTIES LABELS fuzz TIMEOUT 60)
endfunction()

# talvenor_add_area(<area> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# Creates the static library talvenor_<area>; headers are included as "<area>/File.h".
function(talvenor_add_area area)
    cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    string(REPLACE "/" "_" name "${area}")
    add_library(talvenor_${name} STATIC ${ARG_SOURCES})
    target_include_directories(talvenor_${name} PUBLIC "${TALVENOR_SOURCE_ROOT}")
    target_link_libraries(talvenor_${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    talvenor_apply_settings(talvenor_${name})
endfunction()

# talvenor_add_test(<name> AREA <label> SOURCES ... [LIBS ...] [DESKTOP] [ENVIRONMENT ...]
#                   [TIMEOUT seconds])
# A GoogleTest program whose cases are registered with CTest, labelled with the area.
# DESKTOP tests run each case inside its own throw-away headless desktop (scripts/with-desktop),
# so they never share sound-server modules, keyrings, clipboards or focus with each other.
function(talvenor_add_test name)
    cmake_parse_arguments(ARG "DESKTOP" "AREA;TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
    if(NOT ARG_AREA)
        message(FATAL_ERROR "talvenor_add_test(${name}): AREA is required")
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE talvenor_test_support ${ARG_LIBS})
    talvenor_apply_settings(${name} TESTS)

    set(labels "${ARG_AREA}")
    set(environment "${ARG_ENVIRONMENT}")
    if(ARG_DESKTOP)
        list(APPEND labels desktop)
    elseif(NOT environment MATCHES "(^|;)QT_QPA_PLATFORM=")
        # Offscreen, unless the test names its own form of it (a screen of another size).
        list(APPEND environment QT_QPA_PLATFORM=offscreen)
    endif()
    # The program a test starts prints its whole log on stderr, where the tests read it, rather
    # than only what a person needs.
    list(APPEND environment "TALVENOR_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
                            "TALVENOR_BUILD_DIR=${CMAKE_BINARY_DIR}"
                            "TALVENOR_TERMINAL_LOG=1")
    # A ThreadSanitizer build (the "tsan" preset) stops at the first report that tests/tsan.supp
    # does not explain. The distribution's Qt and GLib are not instrumented: the sanitizer sees
    # none of their locks, only the allocator and string calls they make, so calls made from inside
    # any library not built with it (Qt, GLib, the C++ runtime) are not checked
    # (ignore_noninstrumented_modules). Every access compiled into our own code still is; a race
    # seen only through a copy or a free inside one of those libraries is missed.
    if(TALVENOR_SANITIZE STREQUAL "thread")
        list(APPEND environment "TSAN_OPTIONS=${TALVENOR_TSAN_OPTIONS}")
    endif()
    # An undefined-behaviour build (the "asan" preset) stops at the first report that
    # tests/ubsan.supp does not explain, so the test that met it fails. The checks stay
    # recoverable in the build: a suppression only works on a report the program survives.
    if(TALVENOR_SANITIZE MATCHES "undefined")
        list(APPEND environment "UBSAN_OPTIONS=halt_on_error=1 print_stacktrace=1 suppressions=${CMAKE_SOURCE_DIR}/tests/ubsan.supp")
    endif()
    if(ARG_DESKTOP)
        set(launcher "${TALVENOR_WITH_DESKTOP}")
    else()
        set(launcher "")
    endif()
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_discover.cmake")
    file(GENERATE OUTPUT "${script}" CONTENT "set(exe [==[$<TARGET_FILE:${name}>]==])
set(launcher [==[${launcher}]==])
set(labels [==[${labels}]==])
set(environment [==[${environment}]==])
set(timeout ${ARG_TIMEOUT})
set(working_directory [==[${CMAKE_CURRENT_BINARY_DIR}]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/TalvenorDiscoverTests.cmake]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# talvenor_add_benchmark(<name> SOURCES ... [LIBS ...])
function(talvenor_add_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
    # The benchmarks' shared helpers: #include "support/Median.h"
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/bench")
    talvenor_apply_settings(${name})
endfunction()
