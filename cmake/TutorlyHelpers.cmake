# Small helpers shared by every area's CMakeLists.

# tutorly_shared_library(name sources...): a shipped shared library that exports only
# what is marked for export.
function(tutorly_shared_library name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# tutorly_test(name LABELS l1 [l2...] SOURCES s1... [LIBS lib...] [XVFB | X11WM]
#              [TIMEOUT seconds] [NO_SANITIZE reason])
# Builds one GoogleTest program and registers it with ctest under the given labels, with a
# time limit of TIMEOUT seconds (300 unless given).
# XVFB runs it inside a private X server; X11WM inside one with the openbox window manager
# and a temporary HOME (tests/support/x11/with-x11.sh). NO_SANITIZE drops the test when the tree is
# built with sanitizers (the reason stays beside the call).
# Tests under a private X server have no session bus. Without an address libdbus would
# fork a helper to start one, and a child forked from a many-threaded sanitized process can
# stall in the allocator before it runs anything, holding up the browser's shutdown. An
# address that cannot be reached makes the bus simply unavailable.
set(TUTORLY_XVFB_ENV "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tutorly-test-bus")

# Every test's environment: where the programs are, no Chromium sandbox (tests run as any
# user), and 30 s for a page call, so that a loaded machine's late answer fails only the
# tests that set the limit themselves.
set(TUTORLY_TEST_ENV
    "TUTORLY_BIN_DIR=${TUTORLY_BIN_DIR};QTWEBENGINE_DISABLE_SANDBOX=1;CEFSHIM_PAGE_CALL_LIMIT_MS=30000")

# What the test programs' own sources are compiled with, beside the tree's flags:
# - TUTORLY_TEST_OPTIMIZE (-Og unless set): the optimisation of the test sources alone. Under
#   the sanitizers almost all of a test file's compile time goes to optimising the code it
#   instantiates (GoogleTest's, the standard library's, fmt's), not to reading headers: -Og
#   takes more than half off each file (-O1 a third). The libraries under test keep the build
#   type's optimisation, and the sanitizers and DCHECKs are the same. Empty keeps the build
#   type's.
# - GoogleTest and the standard headers most tests include come precompiled
#   (TUTORLY_TEST_PCH, on unless set): one header built once per tree by tutorly_test_pch and
#   reused by every test program. GCC takes a precompiled header only where it was built with
#   the same position-independence and no macro that the user lacks, so the host is built
#   with -fPIC, as every test program is (Qt's headers ask for it), and with only the macros
#   every test program has (NDEBUG from the build type, GoogleTest's own); a test program
#   may add macros of its own.
set(TUTORLY_TEST_OPTIMIZE "-Og" CACHE STRING
    "Optimisation flag of the test programs' own sources (empty: the build type's)")
option(TUTORLY_TEST_PCH "Precompile GoogleTest and common standard headers for the tests" ON)
set(TUTORLY_TEST_PCH_HEADERS
    <gtest/gtest.h> <string> <vector> <memory> <functional> <thread> <chrono> <mutex>
    <atomic> <filesystem>)

# tutorly_test_options(target): the test sources' own flags above, for a test program.
function(tutorly_test_options target)
  if(TUTORLY_TEST_OPTIMIZE)
    target_compile_options(${target} PRIVATE ${TUTORLY_TEST_OPTIMIZE})
  endif()
  target_compile_options(${target} PRIVATE -fPIC)
  if(TUTORLY_TEST_PCH AND CCACHE_PROGRAM)
    # ccache needs it to hash a file that takes a precompiled header. (A file that could not
    # take it says so in the build log: CMake adds -Winvalid-pch.)
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  endif()
endfunction()

# tutorly_test_pch(target sources...): the shared precompiled header, for a test program's
# C++ sources (its C sources, if any, go without).
function(tutorly_test_pch target)
  if(NOT TUTORLY_TEST_PCH)
    return()
  endif()
  foreach(source IN LISTS ARGN)
    if(source MATCHES "\\.c$")
      set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  if(NOT TARGET tutorly_test_pch)
    add_library(tutorly_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/test_pch.cc)
    target_link_libraries(tutorly_test_pch PRIVATE GTest::gtest)
    tutorly_test_options(tutorly_test_pch)
    target_precompile_headers(tutorly_test_pch PRIVATE ${TUTORLY_TEST_PCH_HEADERS})
  endif()
  target_precompile_headers(${target} REUSE_FROM tutorly_test_pch)
endfunction()

function(tutorly_test name)
  cmake_parse_arguments(T "XVFB;X11WM" "NO_SANITIZE;TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
  if(T_NO_SANITIZE AND (TUTORLY_SANITIZE OR TUTORLY_TSAN))
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tutorly_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  tutorly_test_options(${name})
  tutorly_test_pch(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_X11WM)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/support/x11/with-x11.sh
             $<TARGET_FILE:${name}>)
    set(T_XVFB ON)
  elseif(T_XVFB)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/support/x11/xvfb.sh 1280x800x24
             $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${TUTORLY_TEST_ENV}")
  if(T_XVFB)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "${TUTORLY_XVFB_ENV}")
  endif()
endfunction()

# tutorly_bench(name sources... [LIBS lib...]): a benchmark program, never run by ctest.
function(tutorly_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TUTORLY_BUILD_BENCH)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# tutorly_stamp_file_version(target [VERSION a.b.c.d]): embeds the four-part file version
# (default TUTORLY_FILE_VERSION) into a program, where util::GetAppFileVersion reads it
# back. Without a version nothing is embedded and the configured "version" is used.
set(TUTORLY_FILE_VERSION "" CACHE STRING "Four-part file version embedded into the deliverables")
function(tutorly_stamp_file_version target)
  cmake_parse_arguments(S "" "VERSION" "" ${ARGN})
  if(NOT S_VERSION)
    set(S_VERSION "${TUTORLY_FILE_VERSION}")
  endif()
  if(NOT S_VERSION)
    return()
  endif()
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/ceflib/common/util/file_version_stamp.cc)
  target_compile_definitions(${target} PRIVATE TUTORLY_FILE_VERSION_TEXT="${S_VERSION}")
endfunction()

# tutorly_embed_text(target NAMESPACE ns SYMBOL name INPUT file): compiles the text of
# |file| into |target| as `extern const char ns::name[]` (NUL-terminated), regenerated
# whenever the file changes, so scripts and similar texts live in their own files.
function(tutorly_embed_text target)
  cmake_parse_arguments(E "" "NAMESPACE;SYMBOL;INPUT" "" ${ARGN})
  get_filename_component(input "${E_INPUT}" ABSOLUTE)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded/${E_SYMBOL}.cc")
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output}
            -DNAMESPACE=${E_NAMESPACE} -DSYMBOL=${E_SYMBOL}
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
    DEPENDS "${input}" ${PROJECT_SOURCE_DIR}/cmake/EmbedText.cmake
    COMMENT "Embedding ${E_INPUT}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()
