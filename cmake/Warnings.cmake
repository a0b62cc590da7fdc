# SPDX-License-Identifier: MIT
# Compiler settings every project target links PRIVATE.
add_library(tavrolin_warnings INTERFACE)
add_library(tavrolin::warnings ALIAS tavrolin_warnings)
target_compile_options(tavrolin_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)
if(TAVROLIN_WERROR)
    target_compile_options(tavrolin_warnings INTERFACE -Werror)
endif()
