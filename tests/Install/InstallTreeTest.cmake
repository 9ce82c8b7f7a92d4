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
set(expected usr/bin/carrelix-cli usr/share/man/man1/carrelix-cli.1.gz usr/share/doc/carrelix/copyright
    usr/share/doc/carrelix/changelog.gz usr/share/lintian/overrides/carrelix)
set(iconSizes 16 32 48 64 128 256)
if(WITH_WINDOW)
  list(APPEND expected usr/bin/carrelix usr/share/man/man1/carrelix.1.gz usr/share/applications/carrelix.desktop)
  foreach(size IN LISTS iconSizes)
    list(APPEND expected usr/share/icons/hicolor/${size}x${size}/apps/carrelix.png)
  endforeach()
  list(APPEND expected usr/share/icons/hicolor/scalable/apps/carrelix.svg)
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

# The manual pages are compressed as Debian ships them: gzip without a name or a time stamp.
function(read_manual_page program result)
  set(packed ${root}/usr/share/man/man1/${program}.1.gz)
  file(READ ${packed} header LIMIT 10 HEX)
  # Magic, deflate, no flags (no name), time 0, maximum compression (02), Unix.
  if(NOT header STREQUAL "1f8b0800000000000203")
    fail("${program}.1.gz is not compressed with gzip -9n: ${header}")
  endif()
  execute_process(COMMAND gzip -dc ${packed} OUTPUT_FILE ${WORK_DIR}/${program}.1 RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("gzip -dc ${packed}: ${status}")
  endif()
  file(READ ${WORK_DIR}/${program}.1 text)
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

# The manual page: every option of --help is there, in bold, and groff reads it cleanly.
read_manual_page(carrelix-cli page)
if(NOT page MATCHES "\n\\.TH \"CARRELIX-CLI\" \"1\"" OR NOT page MATCHES "\n\\.SH NOM\ncarrelix\\\\-cli \\\\- ")
  fail("manual page without its title or name:\n${page}")
endif()
string(REGEX MATCHALL "\n  +--[a-z][a-z-]*" options "${help}")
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
# As man shows it to a reader, at two widths: words whole, French punctuation with its words,
# the options' tags where the options are.
include(${SOURCE_DIR}/tests/Install/ManRendered.cmake)
foreach(width 80 66)
  check_rendered_manual_page(${WORK_DIR}/carrelix-cli.1 ${width} TOGETHER "« carrelix-cli : IMAGE : »")
endforeach()

find_program(GROFF groff)
if(GROFF)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${GROFF} -k -man -Tutf8 -ww -z
                          ${WORK_DIR}/carrelix-cli.1
                  RESULT_VARIABLE result ERROR_VARIABLE warnings)
  if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
    fail("groff warns about the manual page (${result}):\n${warnings}")
  endif()
endif()

if(NOT WITH_WINDOW)
  return()
endif()

# The window program answers --help and --version on the terminal without a display, and
# without one otherwise says so in French and ends with 1 instead of aborting. Run with an
# empty environment: no DISPLAY, no WAYLAND_DISPLAY, no QT_QPA_PLATFORM.
set(window ${root}/usr/bin/carrelix)
execute_process(COMMAND env -i ${window} --help RESULT_VARIABLE result OUTPUT_VARIABLE windowHelp ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT windowHelp MATCHES "^Usage : carrelix \\[IMAGE\\]\n" OR NOT errors STREQUAL "")
  fail("carrelix --help without a display: ${result} '${windowHelp}' '${errors}'")
endif()
execute_process(COMMAND env -i ${window} --version RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT output MATCHES "^carrelix [0-9]+\\.[0-9]+\\.[0-9]+ \\(composant PNG " OR NOT errors STREQUAL "")
  fail("carrelix --version without a display: ${result} '${output}' '${errors}'")
endif()
foreach(environment "" "QT_QPA_PLATFORM=xcb" "QT_QPA_PLATFORM=wayland-egl" "DISPLAY=")
  execute_process(COMMAND env -i ${environment} ${window} ${SOURCE_DIR}/tests/Fixtures/pngsuite/basn6a08.png
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 30)
  if(NOT result EQUAL 1 OR NOT output STREQUAL "" OR NOT errors MATCHES "^carrelix : aucun écran n'est disponible .*carrelix-cli\\.\n$")
    fail("carrelix without a display (${environment}): ${result} '${output}' '${errors}'")
  endif()
endforeach()
execute_process(COMMAND env -i ${window} --largeur RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 2 OR NOT errors MATCHES "^carrelix : option inconnue « --largeur »\n")
  fail("carrelix --largeur: ${result} '${errors}'")
endif()
# Its manual page, French and short, from that help.
read_manual_page(carrelix windowPage)
string(FIND "${windowPage}" "\\fB\\-\\-version\\fR" at)
if(NOT windowPage MATCHES "\n\\.SH NOM\ncarrelix \\\\- ouvre la fenêtre de Carrelix" OR at LESS 0)
  fail("carrelix's manual page:\n${windowPage}")
endif()
check_rendered_manual_page(${WORK_DIR}/carrelix.1 80)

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

# The icons: an RGBA PNG of the size its folder names, and the scalable SVG.
foreach(size IN LISTS iconSizes)
  file(READ ${root}/usr/share/icons/hicolor/${size}x${size}/apps/carrelix.png header LIMIT 26 HEX)
  math(EXPR hexSize "${size}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${hexSize}" 2 -1 hexSize)
  string(LENGTH "${hexSize}" digits)
  while(digits LESS 8)
    string(PREPEND hexSize 0)
    math(EXPR digits "${digits} + 1")
  endwhile()
  if(NOT header STREQUAL "89504e470d0a1a0a0000000d49484452${hexSize}${hexSize}0806")
    fail("installed ${size} x ${size} icon is not a ${size} x ${size} RGBA PNG: ${header}")
  endif()
endforeach()
file(READ ${root}/usr/share/icons/hicolor/scalable/apps/carrelix.svg svg LIMIT 40)
if(NOT svg MATCHES "^<svg xmlns=\"http://www.w3.org/2000/svg\"")
  fail("installed scalable icon is no SVG: ${svg}")
endif()
