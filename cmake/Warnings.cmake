# Compiler settings every project target links PRIVATE.
add_library(tavrolin_warnings INTERFACE)
add_library(tavrolin::warnings ALIAS tavrolin_warnings)
target_compile_options(tavrolin_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)
if(TAVROLIN_WERROR)
    target_compile_options(tavrolin_warnings INTERFACE -Werror)
endif()

if(TAVROLIN_SANITIZE)
    # Applied to everything, so that the libraries and the tests agree.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

if(TAVROLIN_TSAN)
    # For the threads that large files are worked on with.
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
