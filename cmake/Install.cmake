# What `cmake --install BUILD --prefix DIR` puts where, in the GNU
# directories, and the Debian package that CPack makes of the same tree:
#
#   bin/sfhost                        the tool, built to look in ../lib/lumblocks
#   bin/sfhost-plot                   the plotting command
#   lib/lumblocks/NAME.mexa64         every block module
#   lib/lumblocks/liblum_mx.so, liblum_mex.so
#                                     the array and MEX libraries they link
#   lib/lumblocks/xcos/               the Xcos toolbox, when built; its
#                                     images, help, examples and demos in
#                                     share/lumblocks/xcos/, linked from it
#   share/lumblocks/lumblocks-VERSION.tar.gz
#                                     its ATOMS archive
#   share/octave/packages/lumblocks-VERSION/
#   lib/x86_64-linux-gnu/octave/packages/lumblocks-VERSION/ARCH-api-vNN/
#                                     the Octave package, when built, in
#                                     Octave's global package folders: the
#                                     functions and packinfo/, and every
#                                     NAME.mex with its help NAME.m,
#                                     __lumblocks_run__.oct and the
#                                     embedding layer with modules/ linking
#                                     to lib/lumblocks
#   share/man/man1/sfhost.1.gz, sfhost-plot.1.gz, share/man/man7/lumblocks.7.gz
#                                     the manual pages
#   share/doc/lumblocks/              README.md, LICENSE, and the licence
#                                     and a changelog as Debian wants them;
#                                     docs/, the guides and the block
#                                     reference; examples/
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

# The Octave files, as an Octave package installed for the whole system
# (as Debian's octave-* packages are): the functions and packinfo/ in
# Octave's global package folder, share/octave/packages/lumblocks-VERSION,
# and the binaries in its architecture folder beside Octave's libraries
# (lib/x86_64-linux-gnu/octave/packages/lumblocks-VERSION/ARCH-api-vNN):
# each NAME.mex with its help NAME.m, __lumblocks_run__.oct and the
# embedding layer, whose modules/ links to the installed modules. Octave's
# Debian package registers every package of that folder for pkg (a dpkg
# trigger on share/octave/packages runs pkg rebuild); pkg load adds both
# folders to the path.
if(TARGET lum_octave_mex)
  foreach(variable OCTAVE_HOME OCTLIBDIR CANONICAL_HOST_TYPE API_VERSION)
    execute_process(COMMAND ${LUM_MKOCTFILE} -p ${variable} OUTPUT_VARIABLE lum_octave_${variable}
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  # Octave's libdir (OCTLIBDIR is libdir/octave/VERSION) under its prefix.
  cmake_path(GET lum_octave_OCTLIBDIR PARENT_PATH lum_octave_libdir)
  cmake_path(GET lum_octave_libdir PARENT_PATH lum_octave_libdir)
  file(RELATIVE_PATH lum_octave_libdir ${lum_octave_OCTAVE_HOME} ${lum_octave_libdir})
  set(lum_octave_package lumblocks-${PROJECT_VERSION})
  set(LUM_OCTAVE_PKG_DIR ${CMAKE_INSTALL_DATAROOTDIR}/octave/packages/${lum_octave_package})
  set(LUM_OCTAVE_PKG_ARCH_DIR
      ${lum_octave_libdir}/octave/packages/${lum_octave_package}/${lum_octave_CANONICAL_HOST_TYPE}-${lum_octave_API_VERSION})

  # The function files in the package's folder; PKG_ADD, PKG_DEL (the
  # autoloads of the compiled short forms, which name __lumblocks_run__.oct
  # relative to themselves) and the short forms' tests beside the binaries.
  set(lum_octave_functions ${LUM_OCTAVE_FILES})
  list(FILTER lum_octave_functions INCLUDE REGEX "\\.m$")
  set(lum_octave_arch_files ${LUM_OCTAVE_FILES})
  list(FILTER lum_octave_arch_files EXCLUDE REGEX "\\.m$")
  install(FILES ${lum_octave_functions} DESTINATION ${LUM_OCTAVE_PKG_DIR} COMPONENT runtime)
  # What pkg reads of an installed package: its DESCRIPTION and INDEX.
  set(VERSION ${PROJECT_VERSION})
  configure_file(${LUM_OCTAVE_GENERATED}/DESCRIPTION.in ${CMAKE_BINARY_DIR}/octave-packinfo/DESCRIPTION @ONLY)
  unset(VERSION)
  install(FILES ${CMAKE_BINARY_DIR}/octave-packinfo/DESCRIPTION ${LUM_OCTAVE_GENERATED}/INDEX
    DESTINATION ${LUM_OCTAVE_PKG_DIR}/packinfo COMPONENT runtime)

  set(lum_octave_binaries ${LUM_OCTAVE_MEX_DIR}/__lumblocks_run__.oct)
  foreach(name ${lum_install_blocks})
    list(APPEND lum_octave_arch_files ${LUM_OCTAVE_MEX_DIR}/${name}.m)
    list(APPEND lum_octave_binaries ${LUM_OCTAVE_MEX_DIR}/${name}.mex)
  endforeach()
  install(FILES ${lum_octave_arch_files} ${lum_octave_binaries}
    DESTINATION ${LUM_OCTAVE_PKG_ARCH_DIR} COMPONENT runtime)
  set_target_properties(lumblocks_octave PROPERTIES INSTALL_RPATH "$ORIGIN/modules")
  install(TARGETS lumblocks_octave
    LIBRARY DESTINATION ${LUM_OCTAVE_PKG_ARCH_DIR} COMPONENT runtime NAMELINK_SKIP)
  file(RELATIVE_PATH lum_octave_to_modules
       /prefix/${LUM_OCTAVE_PKG_ARCH_DIR} /prefix/${LUM_INSTALL_MODULE_DIR})
  foreach(file ${lum_octave_binaries})
    cmake_path(GET file FILENAME file)
    # Stripped with the targets when the install strips (as CPack's does).
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${LUM_OCTAVE_PKG_ARCH_DIR}/${file}\")
      endif()" COMPONENT runtime)
  endforeach()
  install(CODE "
    file(CREATE_LINK ${lum_octave_to_modules}
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${LUM_OCTAVE_PKG_ARCH_DIR}/modules\" SYMBOLIC)"
    COMPONENT runtime)
endif()

# The Xcos toolbox, when built, ready to load (exec loader.sce): as the
# build staged it (start-up, macros, examples, images, demos, help), the
# bridge and the embedding layer in its lib/, and in its modules/ a link to
# each installed module. Scilab finds every part inside the toolbox's
# folder, which holds native libraries and so lives in lib/lumblocks/xcos;
# the parts that are the same on every architecture (images, examples,
# demos, help) are installed in share/lumblocks/xcos, each linked from
# the toolbox's folder under its own name.
if(TARGET lum_xcos_toolbox AND TARGET lumblocks_xcos AND TARGET lumblocks_adapter)
  set(lum_xcos_dir ${LUM_INSTALL_MODULE_DIR}/xcos)
  set(lum_xcos_data_dir ${CMAKE_INSTALL_DATADIR}/lumblocks/xcos)
  install(FILES ${LUM_XCOS_TOOLBOX}/loader.sce ${LUM_XCOS_TOOLBOX}/DESCRIPTION
    DESTINATION ${lum_xcos_dir} COMPONENT runtime)
  install(DIRECTORY ${LUM_XCOS_TOOLBOX}/etc ${LUM_XCOS_TOOLBOX}/macros
    DESTINATION ${lum_xcos_dir} COMPONENT runtime)
  install(DIRECTORY ${LUM_XCOS_TOOLBOX}/examples ${LUM_XCOS_TOOLBOX}/images ${LUM_XCOS_TOOLBOX}/demos
    DESTINATION ${lum_xcos_data_dir} COMPONENT runtime
    # the scripts that remake the example and the icons are the developers'
    PATTERN "make_*.sh" EXCLUDE)
  # The help pages, when the build could make them.
  install(DIRECTORY ${LUM_XCOS_TOOLBOX}/help ${LUM_XCOS_TOOLBOX}/jar
    DESTINATION ${lum_xcos_data_dir} COMPONENT runtime OPTIONAL)
  file(RELATIVE_PATH lum_xcos_to_data /prefix/${lum_xcos_dir} /prefix/${lum_xcos_data_dir})
  foreach(part examples images demos help jar)
    install(CODE "
      if(EXISTS \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${lum_xcos_data_dir}/${part}\")
        file(CREATE_LINK ${lum_xcos_to_data}/${part}
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${lum_xcos_dir}/${part}\" SYMBOLIC)
      endif()" COMPONENT runtime)
  endforeach()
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

# The block reference, made from the block descriptions when CMake
# configures (docs/describe.py): BUILD/docs/blocks.md, installed with the
# guides in share/doc/lumblocks/docs/ (where the installed README finds
# them, as in the source tree), and the manual page lumblocks(7).
set(lum_docs_dir ${CMAKE_BINARY_DIR}/docs)
lum_generate_front_end(${PROJECT_SOURCE_DIR}/docs/describe.py ${lum_docs_dir}
  ${PROJECT_SOURCE_DIR}/docs/blocks.md.in ${PROJECT_SOURCE_DIR}/cmake/debian/lumblocks.7.in)
file(GLOB lum_guides CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${lum_guides} ${lum_docs_dir}/blocks.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT runtime)

# The manual pages: sfhost(1) and sfhost-plot(1) from each program's --help
# (Debian's help2man), sfhost's with a section per subcommand from its own
# --help (cmake/debian/sfhost_commands.py), each with the written sections
# of cmake/debian/PROGRAM.h2m; and lumblocks(7).
find_program(LUM_HELP2MAN help2man)
if(LUM_HELP2MAN)
  set(lum_man_dir ${CMAKE_BINARY_DIR}/man)
  set(lum_debian ${PROJECT_SOURCE_DIR}/cmake/debian)
  # sfhost's names the blocks of the block list, from their descriptions.
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/block_descriptions.py man
            ${PROJECT_SOURCE_DIR}/blocks/blocks.list ${lum_debian}/sfhost.h2m.in
            ${lum_man_dir}/sfhost.h2m
    RESULT_VARIABLE lum_man_rc ERROR_VARIABLE lum_man_error)
  if(lum_man_rc)
    message(FATAL_ERROR "The manual page of sfhost: ${lum_man_error}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lum_debian}/sfhost.h2m.in)
  add_custom_command(OUTPUT ${lum_man_dir}/sfhost-commands.h2m
    COMMAND ${Python3_EXECUTABLE} ${lum_debian}/sfhost_commands.py $<TARGET_FILE:sfhost>
            ${lum_man_dir}/sfhost-commands.h2m
    DEPENDS sfhost sfhost_plot ${lum_debian}/sfhost_commands.py
    COMMENT "Writing the subcommands of the manual page sfhost.1"
    VERBATIM)
  set(lum_man_pages "")
  foreach(page "sfhost|$<TARGET_FILE:sfhost>|run S-function block modules on signal files|${lum_man_dir}/sfhost-commands.h2m|${lum_man_dir}/sfhost.h2m"
               "sfhost-plot|${LUM_SFHOST_PLOT}|draw a signal file of sfhost over time|${lum_debian}/sfhost-plot.h2m")
    string(REPLACE "|" ";" page "${page}")
    list(POP_FRONT page program file summary)
    set(out ${lum_man_dir}/${program}.1)
    set(includes ${page})
    list(TRANSFORM includes PREPEND --include=)
    add_custom_command(OUTPUT ${out}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${lum_man_dir}
      COMMAND ${LUM_HELP2MAN} --no-info --no-discard-stderr --name=${summary}
              --version-string=${PROJECT_VERSION} ${includes}
              --output=${out} ${file}
      COMMAND gzip -9nf ${out}
      DEPENDS ${file} sfhost sfhost_plot ${page}
      COMMENT "Writing the manual page ${program}.1"
      VERBATIM)
    list(APPEND lum_man_pages ${out}.gz)
  endforeach()
  add_custom_command(OUTPUT ${lum_man_dir}/lumblocks.7.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${lum_man_dir}
    COMMAND gzip -9nc ${lum_docs_dir}/lumblocks.7 > ${lum_man_dir}/lumblocks.7.gz
    DEPENDS ${lum_docs_dir}/lumblocks.7
    COMMENT "Writing the manual page lumblocks.7"
    VERBATIM)
  add_custom_target(lum_man_pages ALL DEPENDS ${lum_man_pages} ${lum_man_dir}/lumblocks.7.gz)
  install(FILES ${lum_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
  install(FILES ${lum_man_dir}/lumblocks.7.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man7 COMPONENT runtime)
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
# needs matplotlib, the Octave files only Octave and the toolbox only Scilab
# (Xcos's GUI is Debian's scilab).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-matplotlib")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "octave, scilab")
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
# The lintian tags that we cannot mend, each with its reason beside it.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME lumblocks COMPONENT runtime)
include(CPack)
