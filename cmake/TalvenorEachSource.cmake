# The target "talvenor_each_source" compiles every C++ source of the tree on its own: outside any
# batch and without the precompiled header, each with its own target's include folders, definitions
# and warnings. A batch or the precompiled header lends a source the includes it forgot, so a build
# with either on no longer shows that the source stops compiling by itself (the sanitizer presets,
# which have both off, then fail). It checks syntax only (-fsyntax-only): nothing is generated or
# linked, no library is built first, and the compiler cache answers every source that did not
# change. scripts/test builds it.
add_custom_target(talvenor_each_source)

# talvenor_compile_each_source_alone(<target>): called for each target of talvenor_apply_settings.
# The check is made once the target's folder is read, so sources added later by target_sources
# count, and in that folder, so the sources' own properties (definitions of one file) apply.
function(talvenor_compile_each_source_alone target)
    if(NOT TALVENOR_UNITY_BUILD AND NOT TALVENOR_PRECOMPILED_HEADERS)
        return() # every target already compiles its sources one by one
    endif()
    cmake_language(EVAL CODE "cmake_language(DEFER CALL talvenor_add_each_source_target [[${target}]])")
endfunction()

function(talvenor_add_each_source_target target)
    get_target_property(sources ${target} SOURCES)
    set(own_sources "")
    foreach(source IN LISTS sources)
        if(source MATCHES "\\.cpp$" AND NOT source MATCHES "^\\$<")
            list(APPEND own_sources "${source}")
        endif()
    endforeach()
    if(NOT own_sources)
        return()
    endif()
    set(alone ${target}_alone)
    add_library(${alone} OBJECT EXCLUDE_FROM_ALL ${own_sources})
    set_target_properties(${alone} PROPERTIES
        UNITY_BUILD OFF
        AUTOMOC OFF
        AUTORCC OFF
        AUTOUIC OFF
        COMPILE_DEFINITIONS "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>"
        COMPILE_OPTIONS "$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>;-fsyntax-only")
    # The folders come over without knowing which of them were system folders (Qt's, whose headers
    # do not build clean with our warnings), so all count as such here: a warning in one of our own
    # headers is the batch build's to report, this check looks at the sources.
    target_include_directories(${alone} SYSTEM PRIVATE "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
    # A source that includes what moc makes of it ("File.moc") has moc run for this target too:
    # the original's generated files wait for every library it links.
    foreach(source IN LISTS own_sources)
        file(STRINGS "${source}" moc_includes REGEX "^#include [\"<](moc_.*\\.cpp|.*\\.moc)[\">]")
        if(moc_includes)
            set_target_properties(${alone} PROPERTIES AUTOMOC ON)
            break()
        endif()
    endforeach()
    add_dependencies(talvenor_each_source ${alone})
endfunction()
