# SPDX-License-Identifier: MIT
# Sanitizers and the fuzzers' coverage, applied to everything the build makes
# (the libraries, the programs and the tests), so that all of them agree.
if(TAVROLIN_SANITIZE AND TAVROLIN_TSAN)
    message(FATAL_ERROR "TAVROLIN_SANITIZE and TAVROLIN_TSAN cannot be on in one build")
endif()

if(TAVROLIN_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

if(TAVROLIN_TSAN)
    # For the threads that large files are worked on with.
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

if(TAVROLIN_FUZZ)
    # Coverage for the fuzzer in everything the targets link.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
