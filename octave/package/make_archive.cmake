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
configure_file(${here}/Makefile.in ${top}/src/Makefile @ONLY)

file(GLOB common ${SOURCE}/blocks/common/*.h)
file(GLOB core ${SOURCE}/core/*.h)
list(APPEND core ${CORE_SOURCES})
file(GLOB host ${SOURCE}/host/*.h ${SOURCE}/host/*.c ${SOURCE}/host/module.map)
file(COPY ${common} DESTINATION ${top}/src/blocks/common)
file(COPY ${core} DESTINATION ${top}/src/core)
file(COPY ${host} DESTINATION ${top}/src/host)

file(REMOVE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${OUT} lumblocks
  WORKING_DIRECTORY ${stage} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "make_archive.cmake: tar failed: ${rc}")
endif()
file(REMOVE_RECURSE ${stage})
