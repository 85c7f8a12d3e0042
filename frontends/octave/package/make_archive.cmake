# Writes the Octave package archive: cmake -DSOURCE=DIR -DBINARY=DIR -DOUT=FILE.tar.gz
#   -DVERSION=X.Y.Z "-DFP_FLAGS=..." "-DBLOCKS=name[:core];..."
#   "-DCORE_SOURCES=core/a.cpp;..." "-DRUNTIME_SOURCES=runtime/x/y.cpp;..."
#   -DGENERATED=DIR -P make_archive.cmake
# GENERATED holds the Octave files made from the block descriptions
# (frontends/octave/describe.py); a runtime source under BINARY, the build
# folder, was made there (the catalog).
#
#   lumblocks/DESCRIPTION, COPYING, INDEX  what pkg reads, the licence
#   lumblocks/inst/lumblocks_run.m         lumblocks_run, which runs a block
#                                          on arrays
#   lumblocks/inst/NAME_run.cc-tst         the tests and demo of each short
#                                          form (compiled into
#                                          __lumblocks_run__.oct)
#   lumblocks/src/help/NAME.m              the help text of each block, which
#                                          goes beside its MEX file
#   lumblocks/src/Makefile                 builds NAME.mex with mkoctfile, and
#                                          for lumblocks_run the native
#                                          modules, the engine and the
#                                          embedding layer
#   lumblocks/src/short_forms.cc           the short forms, made from the
#                                          block descriptions
#   lumblocks/src/{blocks,core,host,runtime,run}/  the sources
foreach(v SOURCE BINARY OUT VERSION FP_FLAGS BLOCKS CORE_SOURCES RUNTIME_SOURCES GENERATED)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "make_archive.cmake: -D${v}=... is missing")
  endif()
endforeach()
get_filename_component(work ${OUT} DIRECTORY)
set(stage ${work}/octave-package-stage)
set(top ${stage}/lumblocks)
file(REMOVE_RECURSE ${stage})
set(here ${SOURCE}/frontends/octave/package)

configure_file(${GENERATED}/DESCRIPTION.in ${top}/DESCRIPTION @ONLY)
configure_file(${SOURCE}/LICENSE ${top}/COPYING COPYONLY)
configure_file(${GENERATED}/INDEX ${top}/INDEX COPYONLY)
file(COPY ${here}/inst/lumblocks_run.m DESTINATION ${top}/inst)

set(mex_files "")
set(modules "")
set(rules "")
foreach(entry ${BLOCKS})
  string(REPLACE ":" ";" fields "${entry}")
  list(GET fields 0 name)
  set(deps "blocks/${name}/${name}.cpp")
  set(native_deps "${deps}")
  if(entry MATCHES ":core$")
    string(APPEND deps " $(CORE)")
    string(APPEND native_deps " $(NATIVE_CORE)")
  endif()
  file(GLOB block_headers ${SOURCE}/blocks/${name}/*.h)
  file(COPY ${SOURCE}/blocks/${name}/${name}.cpp ${block_headers}
       DESTINATION ${top}/src/blocks/${name})
  if(NOT EXISTS ${GENERATED}/help/${name}.m)
    message(FATAL_ERROR "make_archive.cmake: no help text ${GENERATED}/help/${name}.m")
  endif()
  file(COPY ${GENERATED}/help/${name}.m DESTINATION ${top}/src/help)
  file(COPY ${GENERATED}/inst/${name}_run.cc-tst DESTINATION ${top}/inst)
  string(APPEND mex_files " ${name}.mex")
  string(APPEND modules " $(MODULES)/${name}.mexa64")
  string(APPEND rules "${name}.mex: ${deps} $(HEADERS)\n"
         "\tCXXFLAGS='$(LUM_CXXFLAGS)' $(MKOCTFILE) --mex -o $@ $(LUM_MEXFLAGS) ${deps}\n\n"
         "$(MODULES)/${name}.mexa64: ${native_deps} $(HEADERS) $(LIBS)\n"
         "\t$(CXX) $(NATIVE_CXXFLAGS) $(MODULE_FLAGS) -o $@ ${native_deps} $(MODULE_LIBS)\n\n")
endforeach()
string(STRIP "${mex_files}" MEX_FILES)
string(STRIP "${modules}" NATIVE_MODULES)
set(mx_sources "")
set(mex_sources "")
set(engine_sources "")
set(embed_sources "")
foreach(source ${RUNTIME_SOURCES})
  cmake_path(IS_PREFIX BINARY ${source} NORMALIZE made)
  if(made)
    file(RELATIVE_PATH relative ${BINARY} ${source})
  else()
    file(RELATIVE_PATH relative ${SOURCE} ${source})
  endif()
  cmake_path(GET relative PARENT_PATH folder)
  file(COPY ${source} DESTINATION ${top}/src/${folder})
  if(folder STREQUAL "runtime/libmx")
    string(APPEND mx_sources " ${relative}")
  elseif(folder STREQUAL "runtime/libmex")
    string(APPEND mex_sources " ${relative}")
  elseif(folder STREQUAL "runtime/embed" OR folder STREQUAL "runtime/catalog")
    string(APPEND embed_sources " ${relative}")
  else()
    string(APPEND engine_sources " ${relative}")
  endif()
endforeach()
string(STRIP "${mx_sources}" MX_SOURCES)
string(STRIP "${mex_sources}" MEX_SOURCES)
string(STRIP "${engine_sources}" ENGINE_SOURCES)
string(STRIP "${embed_sources}" EMBED_SOURCES)
set(RULES "${rules}")
set(core_relative "")
foreach(source ${CORE_SOURCES})
  cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${SOURCE})
  list(APPEND core_relative ${source})
endforeach()
list(JOIN core_relative " " CORE_FILES)
configure_file(${here}/Makefile.in ${top}/src/Makefile @ONLY)

file(GLOB common ${SOURCE}/blocks/common/*.h)
# The core keeps its folders: its headers include each other by their
# paths below core/.
file(GLOB_RECURSE core RELATIVE ${SOURCE}/core ${SOURCE}/core/*.h)
foreach(source ${CORE_SOURCES})
  cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${SOURCE}/core)
  list(APPEND core ${source})
endforeach()
file(GLOB host ${SOURCE}/host/*.h ${SOURCE}/host/*.c ${SOURCE}/host/module.map)
file(COPY ${common} DESTINATION ${top}/src/blocks/common)
foreach(file ${core})
  cmake_path(GET file PARENT_PATH folder)
  file(COPY ${SOURCE}/core/${file} DESTINATION ${top}/src/core/${folder})
endforeach()
file(COPY ${host} DESTINATION ${top}/src/host)
file(GLOB mexapi ${SOURCE}/host/mexapi/*.h)
file(COPY ${mexapi} DESTINATION ${top}/src/host/mexapi)
foreach(folder libmx libmex engine catalog embed)
  file(GLOB headers ${SOURCE}/runtime/${folder}/*.hpp ${SOURCE}/runtime/${folder}/*.h)
  file(COPY ${headers} DESTINATION ${top}/src/runtime/${folder})
endforeach()
file(GLOB run ${SOURCE}/frontends/octave/run/*.cc ${SOURCE}/frontends/octave/run/*.h)
file(COPY ${run} DESTINATION ${top}/src/run)
# In src/ itself, where pkg reads the PKG_ADD and PKG_DEL lines of the
# C++ sources.
file(COPY ${GENERATED}/short_forms.cc DESTINATION ${top}/src)

file(REMOVE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${OUT} lumblocks
  WORKING_DIRECTORY ${stage} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "make_archive.cmake: tar failed: ${rc}")
endif()
file(REMOVE_RECURSE ${stage})
