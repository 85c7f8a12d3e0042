# cmake -DFILES=GLOB -DRPATH=PATH -P set_rpath.cmake: sets the run path of
# every file the pattern matches, as an install does.
file(GLOB files ${FILES})
foreach(f ${files})
  file(RPATH_SET FILE ${f} NEW_RPATH "${RPATH}")
endforeach()
