# SPDX-License-Identifier: MIT
# The hardening a distribution builds its packages with, for the optimised
# builds that releases and packages come from: fortified libc calls, stack
# protector, a read-only GOT bound at start (relro, now), and position-
# independent executables. Left out of sanitizer and fuzz builds, whose
# runtimes bring checks of their own, and of unoptimised builds, where
# _FORTIFY_SOURCE has no effect.
include(CheckPIESupported)

option(TAVROLIN_HARDEN "Build the optimised configurations with hardening flags" ON)
# ON when this (single-configuration) build has the flags.
set(TAVROLIN_HARDENED OFF)

if(TAVROLIN_HARDEN AND NOT TAVROLIN_SANITIZE AND NOT TAVROLIN_TSAN AND NOT TAVROLIN_FUZZ
        AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT WIN32)
    check_pie_supported(LANGUAGES CXX)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
    # -U first: some compilers define a level of their own already.
    add_compile_options("$<${optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>"
                        "$<${optimised}:-fstack-protector-strong>")
    add_link_options("$<${optimised}:LINKER:-z,relro,-z,now>")
    if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
        set(TAVROLIN_HARDENED ON)
    endif()
endif()
