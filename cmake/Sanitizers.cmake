# Sanitizers of the test builds: VIDMARN_SANITIZE=ON is AddressSanitizer with
# UndefinedBehaviorSanitizer; VIDMARN_TSAN=ON is ThreadSanitizer (a separate build).
if(VIDMARN_SANITIZE AND VIDMARN_TSAN)
    message(FATAL_ERROR "VIDMARN_SANITIZE and VIDMARN_TSAN need separate builds")
endif()
if(VIDMARN_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=address,undefined)
endif()
if(VIDMARN_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=thread)
endif()
# VIDMARN_FUZZ=ON: every file with coverage feedback for libFuzzer, under AddressSanitizer and
# UndefinedBehaviorSanitizer; the harnesses link the fuzzer's own main (fuzz/CMakeLists.txt).
if(VIDMARN_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "VIDMARN_FUZZ needs clang (libFuzzer): -DCMAKE_CXX_COMPILER=clang++")
    endif()
    if(VIDMARN_SANITIZE OR VIDMARN_TSAN)
        message(FATAL_ERROR "VIDMARN_FUZZ brings its own sanitizers: a separate build")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                        -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=address,undefined)
endif()
