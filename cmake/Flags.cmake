# Every floating-point expression is evaluated exactly as written: no
# contraction into fused multiply-add, no value-changing optimisation.
set(LUM_FP_FLAGS -ffp-contract=off -fno-fast-math)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND LUM_FP_FLAGS -fno-associative-math)
endif()
add_compile_options(${LUM_FP_FLAGS})

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(LUM_WERROR)
  add_compile_options(-Werror)
endif()

if(LUM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
