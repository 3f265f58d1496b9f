# Sanitizer and fuzzing builds (clang). Both are separate build folders
# configured by scripts/sanitizers.sh:
#   OB_SANITIZE      sanitizers for every target, e.g. "address,undefined" or
#                    "thread". Findings end the process through the run-time
#                    options scripts/sanitizers.sh sets (halt_on_error), so
#                    a test that trips one fails; undefined-behaviour checks
#                    stay recoverable only so that tests/sanitizers/ubsan.supp
#                    can name third-party code.
#   OB_BUILD_FUZZERS the libFuzzer targets of tests/fuzz/; every target is
#                    then compiled with coverage instrumentation
#                    (fuzzer-no-link), so the core library that the fuzz
#                    targets link is the one the test runner links too.
set(OB_SANITIZE "" CACHE STRING "Sanitizers for every target (clang or gcc), e.g. address,undefined or thread")
option(OB_BUILD_FUZZERS "Build the libFuzzer targets (clang only)" OFF)

if(OB_SANITIZE)
    add_compile_options(-fsanitize=${OB_SANITIZE} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${OB_SANITIZE})
endif()

if(OB_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "OB_BUILD_FUZZERS needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
