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

function(tutorly_test name)
  cmake_parse_arguments(T "XVFB;X11WM" "NO_SANITIZE;TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
  if(T_NO_SANITIZE AND (TUTORLY_SANITIZE OR TUTORLY_TSAN))
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tutorly_test_support GTest::gtest GTest::gmock GTest::gtest_main)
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
