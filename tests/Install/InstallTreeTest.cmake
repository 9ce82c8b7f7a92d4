# Installs the build into a scratch DESTDIR and checks what a user gets: the file list, a
# carrelix-cli that runs and cuts, its manual page, the launcher entry and the icon.
set(root ${WORK_DIR}/root)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(fail text)
  message(FATAL_ERROR "${text}")
endfunction()

execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${root} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  fail("cmake --install failed (${result}):\n${output}")
endif()

# The file list, nothing more and nothing less.
set(expected usr/bin/carrelix-cli usr/share/man/man1/carrelix-cli.1)
if(WITH_WINDOW)
  list(APPEND expected usr/bin/carrelix usr/share/applications/carrelix.desktop
       usr/share/icons/hicolor/16x16/apps/carrelix.png usr/share/icons/hicolor/32x32/apps/carrelix.png)
endif()
list(SORT expected)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
list(SORT installed)
if(NOT installed STREQUAL expected)
  string(REPLACE ";" "\n  " installedText "${installed}")
  string(REPLACE ";" "\n  " expectedText "${expected}")
  fail("installed files:\n  ${installedText}\nexpected:\n  ${expectedText}")
endif()

# The installed command line runs from its new place, answers --version and --help and cuts.
set(cli ${root}/usr/bin/carrelix-cli)
execute_process(COMMAND ${cli} --version RESULT_VARIABLE result OUTPUT_VARIABLE version)
if(NOT result EQUAL 0 OR NOT version MATCHES "^carrelix-cli [0-9]+\\.[0-9]+\\.[0-9]+")
  fail("installed carrelix-cli --version: ${result} '${version}'")
endif()
execute_process(COMMAND ${cli} --help RESULT_VARIABLE result OUTPUT_VARIABLE help)
if(NOT result EQUAL 0 OR NOT help MATCHES "^Usage : carrelix-cli")
  fail("installed carrelix-cli --help: ${result} '${help}'")
endif()
execute_process(COMMAND ${cli} --colonnes 2 --lignes 3 --dossier ${WORK_DIR}/tiles
                        ${SOURCE_DIR}/tests/Fixtures/pngsuite/basn6a08.png
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB tiles RELATIVE ${WORK_DIR}/tiles ${WORK_DIR}/tiles/*.png)
list(SORT tiles)
if(NOT result EQUAL 0 OR NOT tiles STREQUAL "1.png;2.png;3.png;4.png;5.png;6.png")
  fail("installed carrelix-cli did not cut into 6 tiles (${result}): ${tiles}\n${output}")
endif()

# The manual page: every option of --help is there, in bold, and groff reads it cleanly.
file(READ ${root}/usr/share/man/man1/carrelix-cli.1 page)
if(NOT page MATCHES "\n\\.TH \"CARRELIX-CLI\" \"1\"" OR NOT page MATCHES "\n\\.SH NOM\ncarrelix\\\\-cli \\\\- ")
  fail("manual page without its title or name:\n${page}")
endif()
string(REGEX MATCHALL "\n  +--[a-z]+" options "${help}")
list(LENGTH options optionCount)
if(optionCount LESS 8)
  fail("--help lists ${optionCount} options:\n${help}")
endif()
foreach(option IN LISTS options)
  string(STRIP "${option}" option)
  string(REPLACE "-" "\\-" roffOption "${option}")
  string(FIND "${page}" "\\fB${roffOption}\\fR" at)
  if(at LESS 0)
    fail("option ${option} of --help is missing from the manual page")
  endif()
endforeach()
find_program(GROFF groff)
if(GROFF)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${GROFF} -k -man -Tutf8 -ww -z
                          ${root}/usr/share/man/man1/carrelix-cli.1
                  RESULT_VARIABLE result ERROR_VARIABLE warnings)
  if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
    fail("groff warns about the manual page (${result}):\n${warnings}")
  endif()
endif()

if(NOT WITH_WINDOW)
  return()
endif()

# The launcher entry: French texts, the program with the file it is given, PNG, Graphics.
set(entry ${root}/usr/share/applications/carrelix.desktop)
file(STRINGS ${entry} lines ENCODING UTF-8)
foreach(line "[Desktop Entry]" "Type=Application" "Name=Carrelix"
        "Comment=Découpe une grande image PNG en une grille de petites images PNG" "Exec=carrelix %f"
        "Icon=carrelix" "Terminal=false" "MimeType=image/png;" "Categories=Graphics;")
  list(FIND lines "${line}" at)
  if(at LESS 0)
    fail("carrelix.desktop lacks the line '${line}'")
  endif()
endforeach()
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
  execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${entry} RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR NOT output STREQUAL "")
    fail("desktop-file-validate (${result}):\n${output}")
  endif()
else()
  message(STATUS "desktop-file-validate not installed: the launcher entry is not validated")
endif()

# The icon is the window's own icon image, 32 x 32 as its folder says, and its half size.
set(icon ${root}/usr/share/icons/hicolor/32x32/apps/carrelix.png)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${icon} ${SOURCE_DIR}/src/Carrelix/CarrelixIcon.png
                RESULT_VARIABLE result)
file(READ ${icon} size OFFSET 16 LIMIT 8 HEX)
if(NOT result EQUAL 0 OR NOT size STREQUAL "0000002000000020")
  fail("installed icon differs from the window's icon or is not 32 x 32 (${size})")
endif()
file(READ ${root}/usr/share/icons/hicolor/16x16/apps/carrelix.png header LIMIT 32 HEX)
if(NOT header MATCHES "^89504e470d0a1a0a0000000d4948445200000010000000100806")
  fail("installed 16 x 16 icon is not a 16 x 16 RGBA PNG: ${header}")
endif()
