# The precompiled headers: one for the program's sources and one for the tests', each made once by a
# target of its own and reused by every other target (talvenor_apply_settings). GCC takes a
# precompiled header only where every macro it was made with is defined alike, so these targets
# define just what all targets share and take Qt's include folders without Qt's module macros.

set(TALVENOR_PRECOMPILED_DIR "${CMAKE_SOURCE_DIR}/cmake/precompiled")

function(talvenor_add_precompiled target header)
    cmake_parse_arguments(ARG "" "" "INCLUDES_OF;LIBS" ${ARGN})
    add_library(${target} OBJECT "${TALVENOR_PRECOMPILED_DIR}/Precompiled.cpp")
    foreach(library IN LISTS ARG_INCLUDES_OF)
        target_include_directories(${target} SYSTEM PRIVATE
            "$<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>")
    endforeach()
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})
    target_compile_definitions(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:QT_NO_DEBUG>)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    talvenor_apply_settings(${target} PRECOMPILED_ITSELF)
    target_precompile_headers(${target} PRIVATE "${TALVENOR_PRECOMPILED_DIR}/${header}")
endfunction()

if(TALVENOR_PRECOMPILED_HEADERS)
    # libpulse's compile flags define _REENTRANT for every target that reaches the sound server, and
    # the C library's headers look at it, so every target defines it (a no-op for today's glibc).
    add_compile_definitions(_REENTRANT)
    set(qt_modules Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network QCoro6::Core)
    talvenor_add_precompiled(talvenor_precompiled Program.h INCLUDES_OF ${qt_modules})
    if(TALVENOR_BUILD_TESTS)
        talvenor_add_precompiled(talvenor_precompiled_tests Tests.h
            INCLUDES_OF ${qt_modules} LIBS GTest::gtest GTest::gmock)
    endif()
endif()
