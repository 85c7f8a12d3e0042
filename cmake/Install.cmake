# What `cmake --install BUILD --prefix DIR` puts where, in the GNU
# directories, and the Debian package that CPack makes of the same tree:
#
#   bin/sfhost                        the tool, built to look in ../lib/lumblocks
#   bin/sfhost-plot                   the plotting command
#   lib/lumblocks/NAME.mexa64         every block module
#   lib/lumblocks/liblum_mx.so, liblum_mex.so
#                                     the array and MEX libraries they link
#   lib/lumblocks/octave/NAME.mex     the Octave MEX files, when built
#   lib/lumblocks/xcos/               the Xcos toolbox, when built
#   share/lumblocks/lumblocks-VERSION.tar.gz
#                                     its ATOMS archive
#   share/doc/lumblocks/              README.md, LICENSE, and the licence
#                                     and a changelog as Debian wants them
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

if(TARGET lum_octave_mex)
  foreach(name ${lum_install_blocks})
    install(FILES ${LUM_OCTAVE_MEX_DIR}/${name}.mex
      DESTINATION ${LUM_INSTALL_MODULE_DIR}/octave COMPONENT runtime)
    # Stripped with the targets when the install strips (as CPack's does).
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${LUM_INSTALL_MODULE_DIR}/octave/${name}.mex\")
      endif()" COMPONENT runtime)
  endforeach()
endif()

# The Xcos toolbox, when built, ready to load (exec loader.sce): as the
# build staged it (start-up, macros, examples, images, demos, help), the
# bridge and the host adapter in its lib/, and in its modules/ a link to
# each installed module.
if(TARGET lum_xcos_toolbox AND TARGET lumblocks_xcos AND TARGET lumblocks_adapter)
  set(lum_xcos_dir ${LUM_INSTALL_MODULE_DIR}/xcos)
  install(FILES ${LUM_XCOS_TOOLBOX}/loader.sce ${LUM_XCOS_TOOLBOX}/DESCRIPTION
    DESTINATION ${lum_xcos_dir} COMPONENT runtime)
  install(DIRECTORY ${LUM_XCOS_TOOLBOX}/etc ${LUM_XCOS_TOOLBOX}/macros
    ${LUM_XCOS_TOOLBOX}/examples ${LUM_XCOS_TOOLBOX}/images ${LUM_XCOS_TOOLBOX}/demos
    DESTINATION ${lum_xcos_dir} COMPONENT runtime)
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

# ---- the Debian package: lumblocks_<version>_amd64.deb ----------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumblocks)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "the lumblocks developers <lumblocks@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "linear-algebra blocks for block-diagram simulation models")
set(CPACK_PACKAGE_DESCRIPTION
    "Three plug-in blocks for block-diagram simulations: a thin singular value
decomposition (lumfactor), a pseudo-inverse with a tolerance-scaled cut-off
(lumpseudo) and a matrix product (lumprod), with bit-exact results. The
package holds the block modules, the array and MEX libraries they link, the
command-line host sfhost that runs them on signal files, the blocks built
for GNU Octave and the Scilab Xcos toolbox.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies on Debian's runtime packages come from dpkg-shlibdeps; the
# package's own libraries are found through the modules' $ORIGIN.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# sfhost-plot is a Python program: its interpreter and plotting library are
# no shared libraries, so dpkg-shlibdeps cannot find them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3, python3-matplotlib")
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
include(CPack)
