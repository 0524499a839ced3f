# Run by CTest before testing (TEST_INCLUDE_FILES): lists the cases of one GoogleTest program
# and registers each as its own test, with the program's labels, environment and launcher.
# (GoogleTest's own discovery flattens list-valued properties such as two labels.)
#
# Expects: exe, launcher (may be empty), labels, environment, timeout, working_directory.

if(NOT EXISTS "${exe}")
    add_test("${exe}_NOT_BUILT" "${exe}_NOT_BUILT")
    return()
endif()

# Listing needs no display; the variable is restored so the tests themselves do not inherit it.
set(saved_platform "$ENV{QT_QPA_PLATFORM}")
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(
    COMMAND "${exe}" --gtest_list_tests
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE listed
    TIMEOUT 60)
set(ENV{QT_QPA_PLATFORM} "${saved_platform}")
if(NOT listed EQUAL 0)
    message(WARNING "cannot list the tests of ${exe}: ${listed}")
    add_test("${exe}_NOT_LISTED" "${exe}_NOT_LISTED")
    return()
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE " *#.*$" "" line "${line}")
    if(line STREQUAL "")
        continue()
    endif()
    if(line MATCHES "^  ")
        string(STRIP "${line}" case)
        set(name "${suite}${case}")
        if(launcher)
            add_test("${name}" "${launcher}" "${exe}" "--gtest_filter=${name}")
        else()
            add_test("${name}" "${exe}" "--gtest_filter=${name}")
        endif()
        set_tests_properties("${name}" PROPERTIES
            LABELS "${labels}"
            TIMEOUT "${timeout}"
            ENVIRONMENT "${environment}"
            WORKING_DIRECTORY "${working_directory}"
            SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    else()
        set(suite "${line}")
    endif()
endforeach()
