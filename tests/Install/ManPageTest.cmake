# The manual page writer on a help text with what options and their texts may hold: short and
# long names, values after '=', continued texts (one starting with another option's name), an
# option whose name takes its whole line, a paragraph after the options, a line that roff would
# read as a request, backslashes, semicolons and brackets, French quotes and punctuation, long
# words, and a section whose paragraph starts on the heading's line.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/help.txt
"Usage : outil [OPTIONS] IMAGE [AUTRE]
Fait une chose avec l'image. Puis une autre;
sans fin.

Options :
  -h, --help          affiche cette aide
  --moteur=NOM        moteur de compression : zlib
                      ou libdeflate [par défaut zlib]
  --bords MODE        bords\\coins ; avec --colonnes et
                      --lignes, la dernière colonne s'élargit
  --assembler DOSSIER
                      reconstitue l'image d'un dossier découpé pour OpenSeadragon
  -q                  silencieux

.point au début d'une ligne
'apostrophe au début

Messages :
Chaque ligne commence par « outil : IMAGE : » (IMAGE est « entrée standard » pour « - ») ; les
interminablement longues explications décomposent méthodiquement l'agrandissement !

Codes de sortie : 0 réussite, 1 erreur pendant le découpage (d'une image au moins),
2 arguments incorrects.
")
execute_process(COMMAND ${CMAKE_COMMAND} -DHELP_FILE=${WORK_DIR}/help.txt "-DVERSION_TEXT=outil 2.1.0\nsuite"
                        -DNAME=outil -DOUTPUT=${WORK_DIR}/outil.1 -P ${SOURCE_DIR}/cmake/HelpToMan.cmake
                RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "HelpToMan failed (${result}):\n${errors}")
endif()
file(READ ${WORK_DIR}/outil.1 page)

set(expected [=[
.TH "OUTIL" "1" "" "outil 2.1.0" "Commandes utilisateur"
.nh
.SH NOM
outil \- fait une chose avec l'image
.SH SYNOPSIS
.B outil
[OPTIONS] IMAGE [AUTRE]
.SH DESCRIPTION
Fait une chose avec l'image. Puis une autre; sans fin.
.SH "OPTIONS"
.TP
\fB\-h\fR, \fB\-\-help\fR
affiche cette aide
.TP
\fB\-\-moteur\fR=\fINOM\fR
moteur de compression\~: zlib ou libdeflate [par défaut zlib]
.TP
\fB\-\-bords\fR \fIMODE\fR
bords\ecoins\~; avec \-\-colonnes et \-\-lignes, la dernière colonne s'élargit
.TP
\fB\-\-assembler\fR \fIDOSSIER\fR
reconstitue l'image d'un dossier découpé pour OpenSeadragon
.TP
\fB\-q\fR
silencieux
.PP
\&.point au début d'une ligne 'apostrophe au début
.SH "MESSAGES"
.PP
Chaque ligne commence par «\~outil\~:\~IMAGE\~:\~» (IMAGE est «\~entrée\~standard\~» pour «\~\-\~»)\~; les interminablement longues explications décomposent méthodiquement l'agrandissement\~!
.SH "CODES DE SORTIE"
.PP
0 réussite, 1 erreur pendant le découpage (d'une image au moins), 2 arguments incorrects.
]=])
string(FIND "${page}" "${expected}" at)
if(at LESS 0)
  message(FATAL_ERROR "manual page:\n${page}\nexpected it to hold:\n${expected}")
endif()

# What a reader of `man` sees, at widths that break the lines in many places: no hyphenated
# word, French punctuation with its word, the tags where the options are, and the exit codes
# in one paragraph.
include(${SOURCE_DIR}/tests/Install/ManRendered.cmake)
foreach(width 47 52 57 60 67 80)
  check_rendered_manual_page(${WORK_DIR}/outil.1 ${width}
    TOGETHER "« outil : IMAGE : »" "« entrée standard »" "« - »")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=${width} MANPAGER=cat MANOPT= man -l ${WORK_DIR}/outil.1
                  OUTPUT_VARIABLE shown)
  if(NOT shown MATCHES "CODES DE SORTIE\n +0 +réussite" OR NOT shown MATCHES "incorrects"
     OR shown MATCHES "CODES DE SORTIE.*\n *\n.*incorrects")
    message(FATAL_ERROR "the exit codes are not one paragraph at ${width} columns:\n${shown}")
  endif()
endforeach()
