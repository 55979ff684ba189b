# vidmarn_warnings(target): the project's warning set, errors when VIDMARN_WERROR is on.
function(vidmarn_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                           -Wnon-virtual-dtor -Wcast-align -Wunused -Woverloaded-virtual
                           -Wnull-dereference -Wformat=2)
    # GCC 12 reports false -Wrestrict positives inside libstdc++'s string concatenation
    # (GCC bug 105329); the check stays on for other compilers.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    if(VIDMARN_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
