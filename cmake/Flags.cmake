# Every floating-point expression is evaluated exactly as written; the
# flags that say so are kept in fp-flags.txt, which the scripts that compile
# the core outside CMake read as well.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/fp-flags.txt LUM_FP_FLAGS REGEX "^-")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY
  CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fp-flags.txt)
add_compile_options(${LUM_FP_FLAGS})

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(LUM_WERROR)
  add_compile_options(-Werror)
endif()

if(LUM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
