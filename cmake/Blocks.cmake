# Every block is built once per module form of the build: the native module
# that the engine loads, and each other form of the same sources (the Octave
# MEX file when LUM_BUILD_OCTAVE is on).
#
# A module form registers itself with lum_add_module_form(NAME) before the
# blocks are added, and defines the function
#   lum_<NAME>_block(BLOCK SOURCES NEEDS_CORE)
# which builds its form of one block: SOURCES is the list of absolute source
# paths, NEEDS_CORE is TRUE when the block compiles in the numerical core.

# lum_add_module_form(NAME)
function(lum_add_module_form name)
  if(NOT COMMAND lum_${name}_block)
    message(FATAL_ERROR "module form ${name}: no function lum_${name}_block")
  endif()
  set_property(GLOBAL APPEND PROPERTY LUM_MODULE_FORMS ${name})
endfunction()

# lum_add_block(NAME SOURCES... [CORE])
# Builds the block NAME, whose S-function name is NAME, in every module
# form, and adds it to the build's block list (the global property
# LUM_BLOCKS, which the tests read).
function(lum_add_block name)
  cmake_parse_arguments(ARG "CORE" "" "SOURCES" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_SOURCES)
    message(FATAL_ERROR "lum_add_block(${name}): expected SOURCES... [CORE], "
                        "got '${ARGN}'")
  endif()
  set(sources "")
  foreach(source ${ARG_SOURCES})
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${source})
  endforeach()
  get_property(forms GLOBAL PROPERTY LUM_MODULE_FORMS)
  foreach(form ${forms})
    cmake_language(CALL lum_${form}_block ${name} "${sources}" ${ARG_CORE})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY LUM_BLOCKS ${name})
endfunction()

# lum_add_block_list(FILE)
# Adds every block that FILE lists: one block per line, its name, then the
# word "core" when it compiles in the numerical core; its source is
# NAME/NAME.cpp beside FILE. Lines starting with # are comments.
function(lum_add_block_list file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(STRINGS ${file} lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REGEX MATCHALL "[^ \t]+" words "${line}")
    if(NOT words OR line MATCHES "^[ \t]*#")
      continue()
    endif()
    list(POP_FRONT words name)
    if(NOT name MATCHES "^[a-z][a-z0-9_]*$")
      message(FATAL_ERROR "${file}:${number}: '${name}' is no block name "
                          "(lower-case letters, digits and _)")
    endif()
    set(core "")
    if(words STREQUAL "core")
      set(core CORE)
    elseif(words)
      list(JOIN words " " rest)
      message(FATAL_ERROR "${file}:${number}: after the block name only "
                          "'core' may follow, not '${rest}'")
    endif()
    lum_add_block(${name} SOURCES ${name}/${name}.cpp ${core})
  endforeach()
endfunction()

# lum_uses_every_block(TARGET)
# For a test or benchmark that drives every block of the build: TARGET
# depends on each block's native module and sees the compile definition
# LUM_BLOCKS, the block names as a list of C string literals in the order
# of the block list ("lumprod", "lumfactor", ...), from which it takes its
# list of blocks instead of spelling it.
function(lum_uses_every_block target)
  get_property(blocks GLOBAL PROPERTY LUM_BLOCKS)
  if(NOT blocks)
    message(FATAL_ERROR "lum_uses_every_block(${target}): no block has been added yet")
  endif()
  add_dependencies(${target} ${blocks})
  list(TRANSFORM blocks PREPEND "\"")
  list(TRANSFORM blocks APPEND "\"")
  list(JOIN blocks "," literals)
  target_compile_definitions(${target} PRIVATE "LUM_BLOCKS=${literals}")
endfunction()
