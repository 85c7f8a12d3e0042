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

# lum_describe_blocks(LIST)
# Reads the description of every block of LIST (blocks/NAME/NAME.toml,
# cmake/block_descriptions.py): stops the configuration at a description
# that is not sound, and sets LUM_BLOCK_DESCRIPTIONS (their files),
# LUM_BLOCK_TITLE_<NAME> and LUM_BLOCKS_PHRASE ("a matrix product
# (lumprod), ... and ..."), and the target lum_block_descriptions, whose
# header lum_block_descriptions.hpp holds them for the C++ tests. The
# front ends' generators read the descriptions the same way. Changing a
# description, a block's front-end files or a generator configures again.
macro(lum_describe_blocks list)
  find_package(Python3 3.11 REQUIRED COMPONENTS Interpreter)
  set(LUM_BLOCK_TABLES ${CMAKE_BINARY_DIR}/blocks)
  foreach(form "cmake;blocks.cmake" "cpp;lum_block_descriptions.hpp")
    list(GET form 0 what)
    list(GET form 1 file)
    execute_process(
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/block_descriptions.py
              ${what} ${list} ${LUM_BLOCK_TABLES}/${file}
      RESULT_VARIABLE lum_describe_rc ERROR_VARIABLE lum_describe_error)
    if(lum_describe_rc)
      message(FATAL_ERROR "The block descriptions: ${lum_describe_error}")
    endif()
  endforeach()
  include(${LUM_BLOCK_TABLES}/blocks.cmake)
  file(GLOB lum_block_front_end_files CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/blocks/*/octave/* ${PROJECT_SOURCE_DIR}/frontends/*/describe.py)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${list} ${LUM_BLOCK_DESCRIPTIONS} ${lum_block_front_end_files}
    ${PROJECT_SOURCE_DIR}/cmake/block_descriptions.py)
  add_library(lum_block_descriptions INTERFACE)
  target_include_directories(lum_block_descriptions INTERFACE ${LUM_BLOCK_TABLES})
endmacro()

# lum_generate_front_end(SCRIPT OUT [TEMPLATES...])
# Runs a front end's generator, SCRIPT LIST OUT, on the block list when
# CMake configures (again when a template it reads changes); the files it
# writes in OUT are the front end's files of every block.
function(lum_generate_front_end script out)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGN})
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${script} ${PROJECT_SOURCE_DIR}/blocks/blocks.list ${out}
    RESULT_VARIABLE rc ERROR_VARIABLE error)
  if(rc)
    message(FATAL_ERROR "${script}: ${error}")
  endif()
endfunction()
