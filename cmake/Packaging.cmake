# The Debian package (cpack -G DEB in the build folder): the installed files under /usr, with the
# shared libraries the programs link found by dpkg-shlibdeps, plus what they load at run time.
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
# Qt's French dialog texts and the font that stands in for Tahoma are read at run time.
if(CARRELIX_BUILD_GUI)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-dejavu-core")
endif()

include(CPack)
