# What the stand-alone fuzz projects (clang, libFuzzer) share: C++17, the sanitizers every
# fuzz build runs under, and the two kinds of target built with them. A project includes it
# after project() and after setting REPO_ROOT; FUZZ_EXTRA_FLAGS, set before the include,
# adds to the sanitizer flags.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
# Every undefined behaviour stops the run.
set(FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined -g -O1
  ${FUZZ_EXTRA_FLAGS})


# fuzz_code(name sources...): a static library of the code under test, instrumented for the
# fuzzers, that also links into plain programs such as a project's seed writer.
function(fuzz_code name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${REPO_ROOT})
  target_compile_options(${name} PUBLIC ${FUZZ_SANITIZERS} PRIVATE -fsanitize=fuzzer-no-link)
  target_link_options(${name} PUBLIC ${FUZZ_SANITIZERS})
endfunction()

# fuzz_target(name sources...): a libFuzzer program.
function(fuzz_target name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${REPO_ROOT})
  target_compile_options(${name} PRIVATE ${FUZZ_SANITIZERS} -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE ${FUZZ_SANITIZERS} -fsanitize=fuzzer)
endfunction()

# fuzz_program(name code): the libFuzzer program made of name.cc over the fuzz_code library
# |code|.
function(fuzz_program name code)
  fuzz_target(${name} ${name}.cc)
  target_link_libraries(${name} PRIVATE ${code})
endfunction()

# fuzz_cef_text(): the fuzz_code library fuzz_cef_text of the engine layer's text helpers
# (URLs, escapes, base64, CefString, values) with the base text and UTF-8 code under them,
# for projects whose code under test calls them; its users get platform/cefshim on their
# include path. In the one fuzz tree (cmake/fuzz) the first project that asks makes it and
# the others link the same library, so it is compiled once.
function(fuzz_cef_text)
  if(TARGET fuzz_cef_text)
    return()
  endif()
  fuzz_code(fuzz_cef_text
    ${REPO_ROOT}/platform/cefshim/common/parser.cc
    ${REPO_ROOT}/platform/cefshim/common/string.cc
    ${REPO_ROOT}/platform/cefshim/common/time.cc
    ${REPO_ROOT}/platform/cefshim/common/values.cc
    ${REPO_ROOT}/base/common/text.cc
    ${REPO_ROOT}/base/common/utf8.cc)
  target_include_directories(fuzz_cef_text PUBLIC ${REPO_ROOT}/platform/cefshim)
endfunction()
