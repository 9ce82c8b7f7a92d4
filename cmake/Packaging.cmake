# The Debian package (cpack -G DEB in the build folder): the installed files under /usr, with the
# shared libraries the programs link found by dpkg-shlibdeps, plus what they load at run time,
# and the copyright file and changelog Debian asks of every package.

# The package's documents, as Debian installs them: /usr/share/doc/carrelix/copyright, and the
# changelog compressed without a name or time stamp.
set(docFolder ${CMAKE_INSTALL_DATADIR}/doc/carrelix)
set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/packaging/changelog
  COMMAND ${GZIP} -9nf ${CMAKE_BINARY_DIR}/packaging/changelog
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the package's changelog")
add_custom_target(carrelix-package-documents ALL DEPENDS ${changelog})
add_dependencies(carrelix-app carrelix-package-documents)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${changelog} DESTINATION ${docFolder})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME carrelix)

# A stripped install (cpack, cmake --install --strip) also drops the compiler's notes that strip
# keeps (.comment, .note), as Debian's own packages do.
set(installedPrograms carrelix-cli)
if(CARRELIX_BUILD_GUI)
  list(APPEND installedPrograms carrelix)
endif()
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program ${installedPrograms})
      set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\")
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note \"\${file}\"
                      RESULT_VARIABLE result)
      if(NOT result EQUAL 0)
        message(FATAL_ERROR \"objcopy failed on \${file}\")
      endif()
    endforeach()
  endif()")

# cpack installs into its staging folder without building the whole project first (the test
# suite is no part of the package): it builds what the run command builds, then installs it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_INSTALL_COMMANDS "${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target carrelix-app")

set(CPACK_PACKAGE_NAME carrelix)
set(CPACK_PACKAGE_VENDOR "Carrelix")
set(CPACK_PACKAGE_CONTACT "Équipe Carrelix <carrelix@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "découpe une grande image PNG en une grille de petites images PNG")
set(CPACK_PACKAGE_DESCRIPTION
    "Carrelix ouvre une image PNG, indique son type de couleur et sa profondeur,\n"
    "puis la découpe en une grille de colonnes et de lignes : une image PNG par\n"
    "case, 1.png, 2.png… colonne par colonne. La fenêtre (carrelix) et la ligne\n"
    "de commande (carrelix-cli) utilisent le même composant PNG.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Read at run time: Leaflet, which the pyramid's viewer page copies (--visionneuse), and, for the
# window, Qt's French dialog texts and the font that stands in for Tahoma.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjs-leaflet")
if(CARRELIX_BUILD_GUI)
  string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", qt6-translations-l10n, fonts-dejavu-core")
endif()

include(CPack)
