# What `cmake --install BUILD --prefix DIR` puts where, in the GNU
# directories, and the Debian package that CPack makes of the same tree:
#
#   bin/sfhost                        the tool, built to look in ../lib/lumblocks
#   bin/sfhost-plot                   the plotting command
#   lib/lumblocks/NAME.mexa64         every block module
#   lib/lumblocks/liblum_mx.so, liblum_mex.so
#                                     the array and MEX libraries they link
#   lib/lumblocks/xcos/               the Xcos toolbox, when built
#   share/lumblocks/lumblocks-VERSION.tar.gz
#                                     its ATOMS archive
#   OCTAVE_SITE/lumblocks/            the Octave files, when built, in
#                                     Octave's site folder for its API
#                                     (lib/x86_64-linux-gnu/octave/site/oct/
#                                     api-v57/x86_64-pc-linux-gnu): every
#                                     NAME.mex with its help NAME.m, and
#                                     lumblocks_run (and its short forms
#                                     NAME_run) with modules/ linking
#                                     to lib/lumblocks
#   share/man/man1/sfhost.1.gz, sfhost-plot.1.gz
#                                     the manual pages, made by help2man
#   share/doc/lumblocks/              README.md, LICENSE, and the licence
#                                     and a changelog as Debian wants them;
#                                     examples/, the README's example files
#
# Nothing needs an environment variable: the modules and libraries find
# each other through $ORIGIN, sfhost through its path relative to bin/.

# The block modules of the build's block list, and the two libraries.
get_property(lum_install_blocks GLOBAL PROPERTY LUM_BLOCKS)
foreach(target lum_mx lum_mex ${lum_install_blocks})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target}
    LIBRARY DESTINATION ${LUM_INSTALL_MODULE_DIR} COMPONENT runtime
    NAMELINK_SKIP)
endforeach()

file(RELATIVE_PATH lum_bin_to_modules
     ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/lumblocks)
set_target_properties(sfhost_installed PROPERTIES
  INSTALL_RPATH "$ORIGIN/${lum_bin_to_modules}")
install(TARGETS sfhost_installed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

# The Octave files, in a folder of Octave's own path: the MEX files with
# their help texts, and lumblocks_run, whose driver finds the installed
# modules through modules/.
if(TARGET lum_octave_mex)
  set(lum_octave_files ${LUM_OCTAVE_FILES})
  set(lum_octave_binaries ${LUM_OCTAVE_MEX_DIR}/__lumblocks_run__.oct)
  foreach(name ${lum_install_blocks})
    list(APPEND lum_octave_files ${LUM_OCTAVE_MEX_DIR}/${name}.m)
    list(APPEND lum_octave_binaries ${LUM_OCTAVE_MEX_DIR}/${name}.mex)
  endforeach()
  install(FILES ${lum_octave_files} ${lum_octave_binaries}
    DESTINATION ${LUM_OCTAVE_INSTALL_DIR} COMPONENT runtime)
  set_target_properties(lumblocks_octave PROPERTIES INSTALL_RPATH "$ORIGIN/modules")
  install(TARGETS lumblocks_octave
    LIBRARY DESTINATION ${LUM_OCTAVE_INSTALL_DIR} COMPONENT runtime NAMELINK_SKIP)
  file(RELATIVE_PATH lum_octave_to_modules
       /prefix/${LUM_OCTAVE_INSTALL_DIR} /prefix/${LUM_INSTALL_MODULE_DIR})
  foreach(file ${lum_octave_binaries})
    cmake_path(GET file FILENAME file)
    # Stripped with the targets when the install strips (as CPack's does).
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${LUM_OCTAVE_INSTALL_DIR}/${file}\")
      endif()" COMPONENT runtime)
  endforeach()
  install(CODE "
    file(CREATE_LINK ${lum_octave_to_modules}
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${LUM_OCTAVE_INSTALL_DIR}/modules\" SYMBOLIC)"
    COMPONENT runtime)
endif()

# The Xcos toolbox, when built, ready to load (exec loader.sce): as the
# build staged it (start-up, macros, examples, images, demos, help), the
# bridge and the embedding layer in its lib/, and in its modules/ a link to
# each installed module.
if(TARGET lum_xcos_toolbox AND TARGET lumblocks_xcos AND TARGET lumblocks_adapter)
  set(lum_xcos_dir ${LUM_INSTALL_MODULE_DIR}/xcos)
  install(FILES ${LUM_XCOS_TOOLBOX}/loader.sce ${LUM_XCOS_TOOLBOX}/DESCRIPTION
    DESTINATION ${lum_xcos_dir} COMPONENT runtime)
  install(DIRECTORY ${LUM_XCOS_TOOLBOX}/etc ${LUM_XCOS_TOOLBOX}/macros
    ${LUM_XCOS_TOOLBOX}/examples ${LUM_XCOS_TOOLBOX}/images ${LUM_XCOS_TOOLBOX}/demos
    DESTINATION ${lum_xcos_dir} COMPONENT runtime
    # the scripts that remake the example and the icons are the developers'
    PATTERN "make_*.sh" EXCLUDE)
  # The help pages, when the build could make them.
  install(DIRECTORY ${LUM_XCOS_TOOLBOX}/help ${LUM_XCOS_TOOLBOX}/jar
    DESTINATION ${lum_xcos_dir} COMPONENT runtime OPTIONAL)
  # The ATOMS archive, for atomsInstall in a Scilab of the user's own.
  if(TARGET lum_xcos_atoms)
    install(FILES ${LUM_XCOS_ATOMS} DESTINATION ${CMAKE_INSTALL_DATADIR}/lumblocks COMPONENT runtime)
  endif()
  set_target_properties(lumblocks_xcos lumblocks_adapter PROPERTIES
    INSTALL_RPATH "$ORIGIN/../..")
  install(TARGETS lumblocks_xcos lumblocks_adapter
    LIBRARY DESTINATION ${lum_xcos_dir}/lib COMPONENT runtime NAMELINK_SKIP)
  foreach(name ${lum_install_blocks})
    install(CODE "
      set(modules \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${lum_xcos_dir}/modules\")
      file(MAKE_DIRECTORY \"\${modules}\")
      file(CREATE_LINK ../../${name}${LUM_MODULE_SUFFIX} \"\${modules}/${name}${LUM_MODULE_SUFFIX}\" SYMBOLIC)"
      COMPONENT runtime)
  endforeach()
endif()

install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
# The README's commands run from share/doc/lumblocks as from the source tree.
install(DIRECTORY examples DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime
  USE_SOURCE_PERMISSIONS)

# The manual pages, from each program's --help (Debian's help2man), with
# the sections --help has not (cmake/debian/PROGRAM.h2m).
find_program(LUM_HELP2MAN help2man)
if(LUM_HELP2MAN)
  set(lum_man_dir ${CMAKE_BINARY_DIR}/man)
  # sfhost's names the blocks of the block list, from their descriptions.
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/block_descriptions.py man
            ${PROJECT_SOURCE_DIR}/blocks/blocks.list ${PROJECT_SOURCE_DIR}/cmake/debian/sfhost.h2m.in
            ${lum_man_dir}/sfhost.h2m
    RESULT_VARIABLE lum_man_rc ERROR_VARIABLE lum_man_error)
  if(lum_man_rc)
    message(FATAL_ERROR "The manual page of sfhost: ${lum_man_error}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/cmake/debian/sfhost.h2m.in)
  set(lum_man_pages "")
  foreach(page "sfhost|$<TARGET_FILE:sfhost>|run S-function block modules on signal files"
               "sfhost-plot|${LUM_SFHOST_PLOT}|draw a signal file of sfhost over time")
    string(REPLACE "|" ";" page "${page}")
    list(GET page 0 program)
    list(GET page 1 file)
    list(GET page 2 summary)
    set(out ${lum_man_dir}/${program}.1)
    set(include ${PROJECT_SOURCE_DIR}/cmake/debian/${program}.h2m)
    if(EXISTS ${lum_man_dir}/${program}.h2m)
      set(include ${lum_man_dir}/${program}.h2m)
    endif()
    add_custom_command(OUTPUT ${out}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${lum_man_dir}
      COMMAND ${LUM_HELP2MAN} --no-info --no-discard-stderr --name=${summary}
              --version-string=${PROJECT_VERSION}
              --include=${include}
              --output=${out} ${file}
      COMMAND gzip -9nf ${out}
      DEPENDS ${file} sfhost sfhost_plot ${include}
      COMMENT "Writing the manual page ${program}.1"
      VERBATIM)
    list(APPEND lum_man_pages ${out}.gz)
  endforeach()
  add_custom_target(lum_man_pages ALL DEPENDS ${lum_man_pages})
  install(FILES ${lum_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
else()
  message(STATUS "help2man not found: no manual pages (scripts/deps.sh installs it)")
endif()

# ---- the Debian package: lumblocks_<version>_amd64.deb ----------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumblocks)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "the lumblocks developers <lumblocks@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "linear-algebra blocks for block-diagram simulation models")
# Its first sentence names the blocks of the block list (LUM_PACKAGE_SENTENCE,
# from their descriptions, in lines that lintian takes).
set(CPACK_PACKAGE_DESCRIPTION
    "${LUM_PACKAGE_SENTENCE}
The package holds the block modules, the array and MEX libraries they
link, the command-line tool sfhost that runs them on signal files, the
blocks built for GNU Octave and the Scilab Xcos toolbox.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies on Debian's runtime packages come from dpkg-shlibdeps; the
# package's own libraries are found through the modules' $ORIGIN.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# sfhost-plot is a Python program: its interpreter and plotting library are
# no shared libraries, so dpkg-shlibdeps cannot find them. Only sfhost-plot
# needs matplotlib, and the Octave files only Octave.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-matplotlib")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "octave")
set(CPACK_STRIP_FILES ON)
# What a Debian package must carry beside the program (every install has
# them): the licence as share/doc/lumblocks/copyright, in Debian's format,
# and a compressed changelog.
set(lum_deb_doc ${CMAKE_BINARY_DIR}/deb-doc)
file(MAKE_DIRECTORY ${lum_deb_doc})
file(READ ${PROJECT_SOURCE_DIR}/LICENSE lum_licence)
string(REGEX REPLACE "\n+$" "" lum_licence "${lum_licence}")
string(REPLACE "\n\n" "\n.\n" lum_licence "${lum_licence}")
string(REPLACE "\n" "\n " lum_licence " ${lum_licence}")
file(WRITE ${lum_deb_doc}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: lumblocks\n\n"
  "Files: *\nCopyright: 2026 the lumblocks developers\nLicense: BSD-3-Clause\n\n"
  "License: BSD-3-Clause\n${lum_licence}\n")
file(WRITE ${lum_deb_doc}/changelog
  "lumblocks (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${PROJECT_VERSION}.\n\n"
  " -- ${CPACK_PACKAGE_CONTACT}  Tue, 22 Dec 2026 00:00:00 +0000\n")
execute_process(COMMAND gzip -9nf ${lum_deb_doc}/changelog)
install(FILES ${lum_deb_doc}/copyright ${lum_deb_doc}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
# The one lintian warning that we cannot mend, with the reason beside it.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME lumblocks COMPONENT runtime)
include(CPack)
