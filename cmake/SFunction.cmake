# The extension of a plug-in module: the engine finds a module NAME as
# NAME${LUM_MODULE_SUFFIX} on its search path. On Windows a module is a
# DLL under the extension of 64-bit or 32-bit MEX files.
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(LUM_MODULE_SUFFIX ".mexw32")
  else()
    set(LUM_MODULE_SUFFIX ".mexw64")
  endif()
else()
  set(LUM_MODULE_SUFFIX ".mexa64")
endif()

# Directory where every module of the build is placed, so that one search
# path finds them all.
set(LUM_MODULE_DIR ${CMAKE_BINARY_DIR}/modules)

# add_sfunction(NAME SOURCES... [LINK targets...])
# Builds a plug-in module whose file name is the S-function name. Only
# mexFunction is exported.
function(add_sfunction name)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR" "SOURCES;LINK" ${ARGN})
  if(NOT ARG_SOURCES)
    set(ARG_SOURCES ${ARG_UNPARSED_ARGUMENTS})
  endif()
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${LUM_MODULE_DIR})
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE
    ${PROJECT_SOURCE_DIR}/host ${PROJECT_SOURCE_DIR}/host/mexapi)
  # The extra libraries first: the core's calls into the MEX library are
  # resolved from the import library after it on Windows.
  target_link_libraries(${name} PRIVATE ${ARG_LINK} lum_core_headers lum_mx lum_mex)
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX "${LUM_MODULE_SUFFIX}"
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    # The definition file names the one export; without it the linker
    # would export every global of the module.
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/host/module.def)
  else()
    target_link_options(${name} PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/host/module.map)
  endif()
  if(NOT LUM_SANITIZE)
    # Under the sanitizers the runtime comes from the executable that loads us.
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# The native module form: each block as a module that the engine loads,
# with the core linked in when the block needs it.
function(lum_native_block name sources needs_core)
  set(link "")
  if(needs_core)
    set(link LINK lum_core)
  endif()
  add_sfunction(${name} SOURCES ${sources} ${link})
endfunction()
