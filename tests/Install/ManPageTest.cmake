# The manual page writer on a help text with what options and their texts may hold: short and
# long names, values after '=', continued texts, a paragraph after the options, a line that
# roff would read as a request, backslashes, semicolons and brackets.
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
  --bords MODE        bords\\coins
  -q                  silencieux

.point au début d'une ligne
'apostrophe au début

Codes de sortie : 0 réussite, 2 arguments incorrects.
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
.SH NOM
outil \- fait une chose avec l'image
.SH SYNOPSIS
.B outil
[OPTIONS] IMAGE [AUTRE]
.SH DESCRIPTION
Fait une chose avec l'image. Puis une autre;
sans fin.
.SH "OPTIONS"
.TP
\fB\-h\fR, \fB\-\-help\fR
affiche cette aide
.TP
\fB\-\-moteur\fR=\fINOM\fR
moteur de compression : zlib
ou libdeflate [par défaut zlib]
.TP
\fB\-\-bords\fR \fIMODE\fR
bords\ecoins
.TP
\fB\-q\fR
silencieux
.PP
\&.point au début d'une ligne
\&'apostrophe au début
.SH "CODES DE SORTIE"
0 réussite, 2 arguments incorrects.
]=])
string(FIND "${page}" "${expected}" at)
if(at LESS 0)
  message(FATAL_ERROR "manual page:\n${page}\nexpected it to hold:\n${expected}")
endif()
