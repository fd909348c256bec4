# Test helpers shared by every test folder.
#
# Windows test programs run under Wine through CMAKE_CROSSCOMPILING_EMULATOR (scripts/wine-run),
# in one prefix per build tree. Window tests need the headless X server that the
# "display" fixture starts; every Wine test requires it, so the prefix, the X server and a
# persistent wineserver are there before the first test and gone after the last.
#
# The two trees run under two Wines: build/win64 under Debian 12's own Wine 8, build/win32
# (the shipped tool) under Wine 10 in the 32-bit Wine root (scripts/make-wine32-root.sh),
# entered through scripts/in-wine32-root for every call.
include(GoogleTest)

set(VELKOR_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# Each build tree its own X display, so that trees tested side by side do not share one.
string(MD5 tree_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${tree_hash}" 0 3 tree_hash)
math(EXPR VELKOR_DISPLAY_NUMBER "100 + 0x${tree_hash} % 800")

# VELKOR_WINE_HOST: what a Wine command of this tree is run through; nothing in the 64-bit tree.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(VELKOR_WINE_HOST "")
else()
    set(VELKOR_WINE32_ROOT ${CMAKE_SOURCE_DIR}/build/wine32-root CACHE PATH
        "The Debian trixie root whose Wine runs the 32-bit tree's programs")
    set(VELKOR_WINE_HOST ${VELKOR_SCRIPTS}/in-wine32-root ${VELKOR_WINE32_ROOT} ${CMAKE_SOURCE_DIR})
    string(FIND "${CMAKE_BINARY_DIR}/" "${CMAKE_SOURCE_DIR}/" binary_in_source)
    if(NOT binary_in_source EQUAL 0)
        list(APPEND VELKOR_WINE_HOST ${CMAKE_BINARY_DIR})
    endif()
    list(APPEND VELKOR_WINE_HOST --)
endif()
list(JOIN VELKOR_WINE_HOST " " wine_host_command)

# A window test's desktop of its own (tests/driver/OwnDesktop.c, scripts/wine-run): 64-bit
# in both trees, so that in the 32-bit one it runs natively, adding no emulated process.
find_program(VELKOR_MINGW64_CC x86_64-w64-mingw32-gcc REQUIRED)
set(VELKOR_OWN_DESKTOP ${CMAKE_BINARY_DIR}/tests/own-desktop.exe)

# The tree's own launcher: its prefix and display, so that test discovery, ctest and a
# person running a test program by hand all use the same ones.
file(WRITE ${CMAKE_BINARY_DIR}/wine-run
    "#!/bin/bash\n"
    "export VELKOR_WINEPREFIX=${VELKOR_WINEPREFIX}\n"
    "export VELKOR_OWN_DESKTOP=${VELKOR_OWN_DESKTOP}\n"
    "export DISPLAY=\"\${VELKOR_TEST_DISPLAY:-:${VELKOR_DISPLAY_NUMBER}}\"\n"
    "exec ${wine_host_command} ${VELKOR_SCRIPTS}/wine-run \"$@\"\n")
file(CHMOD ${CMAKE_BINARY_DIR}/wine-run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

# start|stop: the tree's X server and persistent wineserver, for the display fixture and
# for scripts that run the tree's programs on a display (benchmarks).
file(WRITE ${CMAKE_BINARY_DIR}/wine-display
    "#!/bin/bash\n"
    "exec ${wine_host_command} ${VELKOR_SCRIPTS}/test-display \"\$1\" ${VELKOR_DISPLAY_NUMBER} ${VELKOR_WINEPREFIX}"
    " ${VELKOR_OWN_DESKTOP}\n")
file(CHMOD ${CMAKE_BINARY_DIR}/wine-display PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(${CMAKE_CURRENT_LIST_DIR}/VelkorRecordCheck.cmake)

if(NOT TARGET velkor_display_fixture)
    add_test(NAME display.start COMMAND ${CMAKE_BINARY_DIR}/wine-display start)
    set_tests_properties(display.start PROPERTIES FIXTURES_SETUP display)
    add_test(NAME display.stop COMMAND ${CMAKE_BINARY_DIR}/wine-display stop)
    set_tests_properties(display.stop PROPERTIES FIXTURES_CLEANUP display)
    # The JSON documents that the tests read from velkor-clean, each held to the record's
    # schema once the tests are done (tests/support/KeptRecords.h).
    velkor_add_record_check(display)
    add_custom_target(velkor_display_fixture)
    # Test discovery runs the 64-bit programs at build time: the prefix must exist by then.
    add_custom_command(OUTPUT ${VELKOR_WINEPREFIX}/.velkor-ready
        COMMAND ${CMAKE_BINARY_DIR}/wine-run cmd /c exit
        COMMENT "Creating the Wine prefix")
    add_custom_target(velkor_wineprefix DEPENDS ${VELKOR_WINEPREFIX}/.velkor-ready)
    add_custom_command(OUTPUT ${VELKOR_OWN_DESKTOP}
        COMMAND ${VELKOR_MINGW64_CC} -municode -O2 -s -static -Wall -Werror -o ${VELKOR_OWN_DESKTOP}
            ${CMAKE_SOURCE_DIR}/tests/driver/OwnDesktop.c
        DEPENDS ${CMAKE_SOURCE_DIR}/tests/driver/OwnDesktop.c
        COMMENT "Building own-desktop.exe (64-bit)")
    add_custom_target(velkor_own_desktop ALL DEPENDS ${VELKOR_OWN_DESKTOP})
endif()

if(NOT TARGET GTest::gtest_main)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    foreach(t gtest gtest_main gmock gmock_main)
        target_compile_options(${t} PRIVATE -w)
        if(NOT TARGET GTest::${t})
            add_library(GTest::${t} ALIAS ${t})
        endif()
    endforeach()
endif()

# velkor_add_gtest(TARGET [SHOWS_WINDOWS] [UI_LOCALE LOCALE] [EXCLUDE PATTERN]
#                  [USER_SOFTWARE_CASES REGEX] SOURCES... [LIBS libs...])
# A GoogleTest program whose cases become CTest tests, run under the tree's Wine.
# The 64-bit tree lists the cases when it builds the program; the 32-bit tree lists them
# when ctest starts, so that building the shipped tree needs no Wine root.
# SHOWS_WINDOWS: its tests show windows (its own, the tool's, a registrar's message box).
# A desktop has one foreground window, which holds the keyboard focus: a window shown by a
# test beside it would take the focus from this test's dialog, and the keys it presses would
# go nowhere. So each such test runs on a Wine desktop of its own (scripts/wine-run).
# UI_LOCALE: its tests run with the user's UI language of this locale (en_US.UTF-8: English),
# on the tests' code page 936 (scripts/wine-env.sh).
# EXCLUDE: the gtest pattern of cases not to make tests of (run otherwise, with add_test).
# USER_SOFTWARE_CASES: the cases (a regular expression of their test names) that change the
# prefix's HKCU\Software or hold the whole of it to a snapshot; they take the lock
# `user-software` in turn, as the one prefix is every test's.
function(velkor_add_gtest target)
    cmake_parse_arguments(ARG "SHOWS_WINDOWS" "UI_LOCALE;EXCLUDE;USER_SOFTWARE_CASES" "SOURCES;LIBS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(VELKOR_WINE_HOST)
        set(discovery PRE_TEST)
    else()
        set(discovery POST_BUILD)
        add_dependencies(${target} velkor_wineprefix)
    endif()
    # Two properties, each of one value: gtest_discover_tests cannot hand on a list.
    set(desktop)
    if(ARG_SHOWS_WINDOWS)
        set(desktop ENVIRONMENT VELKOR_WINE_DESKTOP=own)
    endif()
    set(ui_locale)
    if(ARG_UI_LOCALE)
        set(ui_locale ENVIRONMENT_MODIFICATION VELKOR_WINE_UI_LOCALE=set:${ARG_UI_LOCALE})
    endif()
    set(filter)
    if(ARG_EXCLUDE)
        set(filter TEST_FILTER -${ARG_EXCLUDE})
    endif()
    gtest_discover_tests(${target}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
        DISCOVERY_TIMEOUT 300
        DISCOVERY_MODE ${discovery}
        ${filter}
        PROPERTIES
            FIXTURES_REQUIRED display
            TIMEOUT 300
            ${desktop}
            ${ui_locale})
    if(ARG_USER_SOFTWARE_CASES)
        # Run by ctest after the file that defines the discovered tests, which lists them.
        set(locks ${CMAKE_CURRENT_BINARY_DIR}/${target}_locks.cmake)
        file(WRITE ${locks}
            "foreach(test IN LISTS ${target}_TESTS)\n"
            "    if(test MATCHES [==[${ARG_USER_SOFTWARE_CASES}]==])\n"
            "        set_tests_properties(\"\${test}\" PROPERTIES RESOURCE_LOCK user-software)\n"
            "    endif()\n"
            "endforeach()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${locks})
    endif()
endfunction()

# velkor_add_gtest_run(NAME PROGRAM [SHOWS_WINDOWS] [ARGS args...] [ENVIRONMENT vars...]
#                      [FIXTURES_SETUP fixture])
# A test program of velkor_add_gtest run once more as one test, under other settings of the
# launcher (VELKOR_WINE_LOCALE, VELKOR_WINE_UI_LOCALE): on the display, with the deadline and
# the desktop of its own that its own cases have.
function(velkor_add_gtest_run name program)
    cmake_parse_arguments(ARG "SHOWS_WINDOWS" "FIXTURES_SETUP" "ARGS;ENVIRONMENT" ${ARGN})
    add_test(NAME ${name} COMMAND ${program} ${ARG_ARGS} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set(environment ${ARG_ENVIRONMENT})
    if(ARG_SHOWS_WINDOWS)
        list(APPEND environment VELKOR_WINE_DESKTOP=own)
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" FIXTURES_REQUIRED display TIMEOUT 300)
    if(ARG_FIXTURES_SETUP)
        set_tests_properties(${name} PROPERTIES FIXTURES_SETUP ${ARG_FIXTURES_SETUP})
    endif()
endfunction()
