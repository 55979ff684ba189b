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
