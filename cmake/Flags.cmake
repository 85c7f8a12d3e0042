# Every floating-point expression is evaluated exactly as written; the
# flags that say so are kept in fp-flags.txt, which the scripts that compile
# the core outside CMake read as well.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/fp-flags.txt LUM_FP_FLAGS REGEX "^-")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY
  CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fp-flags.txt)
add_compile_options(${LUM_FP_FLAGS})

# On 32-bit x86 doubles are computed in SSE2 registers: the x87 unit's
# extended precision rounds twice, and core/lum_isa.h refuses to compile
# for it.
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND
   CMAKE_SYSTEM_PROCESSOR MATCHES "^([xX]86|i[3-6]86|x86_64|AMD64|amd64)$")
  add_compile_options(-msse2 -mfpmath=sse)
endif()

# The ISO C++ path of core/lum_isa.h: no compiler extensions in the core
# and the blocks, the baseline instruction set only; the same bits.
if(LUM_PORTABLE)
  add_compile_definitions(LUM_PORTABLE)
endif()

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 at -O3 warns of overlapping copies inside its own string
  # concatenation ("x" + std::string), which cannot overlap.
  add_compile_options(-Wno-restrict)
endif()
if(LUM_WERROR)
  add_compile_options(-Werror)
endif()

if(LUM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
  # Optimised, the fixed shapes' unrolled calls take the compiler minutes
  # and gigabytes under the sanitizers (core/lum_tuning.h): the fuzz
  # targets' build has the general path for them; Debug keeps them all.
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    add_compile_definitions(LUM_FEW_FIXED_SHAPES)
  endif()
endif()
