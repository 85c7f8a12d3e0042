# Writes the Octave package archive: cmake -DSOURCE=DIR -DOUT=FILE.tar.gz
#   -DVERSION=X.Y.Z "-DFP_FLAGS=..." "-DBLOCKS=name[:core];..."
#   "-DCORE_SOURCES=core/a.cpp;..." -P make_archive.cmake
#
#   lumblocks/DESCRIPTION, COPYING     what pkg reads, the licence
#   lumblocks/inst/NAME.m              the help text of each block
#   lumblocks/src/Makefile             builds NAME.mex with mkoctfile
#   lumblocks/src/{blocks,core,host}/  the sources the modules are built from
foreach(v SOURCE OUT VERSION FP_FLAGS BLOCKS CORE_SOURCES)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "make_archive.cmake: -D${v}=... is missing")
  endif()
endforeach()
get_filename_component(work ${OUT} DIRECTORY)
set(stage ${work}/octave-package-stage)
set(top ${stage}/lumblocks)
file(REMOVE_RECURSE ${stage})
set(here ${SOURCE}/octave/package)

configure_file(${here}/DESCRIPTION.in ${top}/DESCRIPTION @ONLY)
configure_file(${SOURCE}/LICENSE ${top}/COPYING COPYONLY)

set(mex_files "")
set(rules "")
foreach(entry ${BLOCKS})
  string(REPLACE ":" ";" fields "${entry}")
  list(GET fields 0 name)
  set(deps "blocks/${name}/${name}.cpp")
  if(entry MATCHES ":core$")
    string(APPEND deps " $(CORE)")
  endif()
  file(GLOB block_headers ${SOURCE}/blocks/${name}/*.h)
  file(COPY ${SOURCE}/blocks/${name}/${name}.cpp ${block_headers}
       DESTINATION ${top}/src/blocks/${name})
  if(NOT EXISTS ${here}/inst/${name}.m)
    message(FATAL_ERROR "make_archive.cmake: no help text octave/package/inst/${name}.m")
  endif()
  file(COPY ${here}/inst/${name}.m DESTINATION ${top}/inst)
  string(APPEND mex_files " ${name}.mex")
  string(APPEND rules "${name}.mex: ${deps} $(HEADERS)\n"
         "\tCXXFLAGS='$(LUM_CXXFLAGS)' $(MKOCTFILE) --mex -o $@ $(LUM_MEXFLAGS) ${deps}\n\n")
endforeach()
string(STRIP "${mex_files}" MEX_FILES)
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

file(REMOVE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${OUT} lumblocks
  WORKING_DIRECTORY ${stage} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "make_archive.cmake: tar failed: ${rc}")
endif()
file(REMOVE_RECURSE ${stage})
