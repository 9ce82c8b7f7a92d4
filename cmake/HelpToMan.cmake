# Writes a manual page (roff, man macros) from a program's --help and --version output, so the
# page always lists the options the program really has.
#
#   cmake -DPROGRAM=<path> -DOUTPUT=<file.1> [-DNAME=<name>] [-DSECTION=1] -P HelpToMan.cmake
#   cmake -DHELP_FILE=<text> -DVERSION_TEXT=<text> -DNAME=<name> -DOUTPUT=<file.1> -P HelpToMan.cmake
#
# The help text is read this way:
#   "Usage : NAME ARGUMENTS"          first line: the synopsis
#   paragraphs before the first heading   the description; its first sentence names the page
#   "Heading :" alone on a line       a section ("Options :" gives OPTIONS)
#   "  -x, --long VALUE   text"       an option, its text after two or more spaces, or on the
#                                      next lines when the name takes the whole line; lines
#                                      indented deeper continue the text, whatever they start
#                                      with (a line "--other ..." there is text, no option)
#   "Heading : text" opening a paragraph   a section holding that paragraph (a heading holds
#                                      no ".", ",", "«" or "»")
#   any other paragraph               a paragraph of the current section
#
# The page is French: no word is hyphenated, and the spaces before ":", ";", "!", "?" and "»",
# after "«" and inside « … » do not break (each paragraph and option text is one input line, so
# that the help's own line ends are no break points either).
#
# Included (include(HelpToMan)) it gives carrelix_add_manual_page(<program target>): the page
# written from the built program at build time, compressed as Debian ships manual pages (gzip -9n:
# no name or time stamp, so the same page gives the same bytes), in a target <program>-manpage,
# and installed in man1.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(CARRELIX_HELP_TO_MAN ${CMAKE_CURRENT_LIST_FILE})
  function(carrelix_add_manual_page program)
    set(page ${CMAKE_CURRENT_BINARY_DIR}/${program}.1)
    find_program(GZIP gzip REQUIRED)
    add_custom_command(OUTPUT ${page} ${page}.gz
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program} -DOUTPUT=${page}
              -P ${CARRELIX_HELP_TO_MAN}
      COMMAND ${GZIP} -9nkf ${page}
      DEPENDS ${program} ${CARRELIX_HELP_TO_MAN}
      COMMENT "Writing the manual page of ${program}")
    add_custom_target(${program}-manpage ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endfunction()
  return()
endif()

if(NOT OUTPUT)
  message(FATAL_ERROR "HelpToMan: OUTPUT is required")
endif()
if(NOT SECTION)
  set(SECTION 1)
endif()

if(HELP_FILE)
  file(READ "${HELP_FILE}" help)
else()
  if(NOT PROGRAM)
    message(FATAL_ERROR "HelpToMan: PROGRAM or HELP_FILE is required")
  endif()
  execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE helpResult)
  if(NOT helpResult EQUAL 0)
    message(FATAL_ERROR "HelpToMan: '${PROGRAM} --help' failed (${helpResult})")
  endif()
  execute_process(COMMAND "${PROGRAM}" --version OUTPUT_VARIABLE VERSION_TEXT RESULT_VARIABLE versionResult)
  if(NOT versionResult EQUAL 0)
    message(FATAL_ERROR "HelpToMan: '${PROGRAM} --version' failed (${versionResult})")
  endif()
  if(NOT NAME)
    get_filename_component(NAME "${PROGRAM}" NAME_WE)
  endif()
endif()
string(REGEX REPLACE "\n.*" "" VERSION_TEXT "${VERSION_TEXT}")
string(STRIP "${VERSION_TEXT}" VERSION_TEXT)

# CMake lists split on ';' and keep bracketed runs together: both are set aside while the text
# is handled line by line and put back when the page is written.
string(REPLACE ";" "@SEMICOLON@" help "${help}")
string(REPLACE "[" "@OPEN@" help "${help}")
string(REPLACE "]" "@CLOSE@" help "${help}")
string(REPLACE "\r" "" help "${help}")
string(REGEX REPLACE "\n+$" "" help "${help}")
string(REPLACE "\n" ";" lines "${help}")

# Text to roff: backslashes kept, minus signs as minus signs, no line read as a request.
function(roff_text text result)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REPLACE "@SEMICOLON@" ";" text "${text}")
  string(REPLACE "@OPEN@" "[" text "${text}")
  string(REPLACE "@CLOSE@" "]" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

# A paragraph's lines as one roff line, with French no-break spaces (\~, which still stretches
# when the line is justified).
function(roff_french text result)
  string(REGEX REPLACE "[ \n]+" " " text "${text}")
  string(STRIP "${text}" text)
  # ';', '[' and ']' are still set aside here, so the quotes make a true list.
  string(REGEX MATCHALL "«[^»]*»" quotes "${text}")
  foreach(quote IN LISTS quotes)
    string(REPLACE " " "@NBSP@" glued "${quote}")
    string(REPLACE "${quote}" "${glued}" text "${text}")
  endforeach()
  foreach(mark ":" "@SEMICOLON@" "!" "?" "»")
    string(REPLACE " ${mark}" "@NBSP@${mark}" text "${text}")
  endforeach()
  string(REPLACE "« " "«@NBSP@" text "${text}")
  roff_text("${text}" text)
  string(REPLACE "@NBSP@" "\\~" text "${text}")
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

# "--colonnes N" or "-h, --help": names in bold, values in italics.
function(roff_option term result)
  string(REPLACE " " ";" words "${term}")
  set(out "")
  foreach(word IN LISTS words)
    set(suffix "")
    if(word MATCHES "^(.+),$")
      set(word "${CMAKE_MATCH_1}")
      set(suffix ",")
    endif()
    if(word MATCHES "^(-[^=]*)=(.*)$")
      roff_text("${CMAKE_MATCH_1}" name)
      roff_text("${CMAKE_MATCH_2}" value)
      string(APPEND out " \\fB${name}\\fR=\\fI${value}\\fR${suffix}")
    elseif(word MATCHES "^-")
      roff_text("${word}" name)
      string(APPEND out " \\fB${name}\\fR${suffix}")
    elseif(NOT word STREQUAL "")
      roff_text("${word}" value)
      string(APPEND out " \\fI${value}\\fR${suffix}")
    endif()
  endforeach()
  string(STRIP "${out}" out)
  set(${result} "${out}" PARENT_SCOPE)
endfunction()

string(TOUPPER "${NAME}" upperName)
roff_text("${NAME}" roffName)
roff_text("${VERSION_TEXT}" roffVersion)
set(page "'\\\" -*- coding: utf-8 -*-\n")
string(APPEND page ".\\\" Written from the output of ${NAME} --help; do not edit.\n")
string(APPEND page ".TH \"${upperName}\" \"${SECTION}\" \"\" \"${roffVersion}\" \"Commandes utilisateur\"\n")
# French words broken by English hyphenation rules read badly: none is hyphenated.
string(APPEND page ".nh\n")

set(synopsis "")
set(description "")
set(body "")
set(paragraph "")       # text of the paragraph being read
set(inOption FALSE)     # an option item is open: deeper lines continue it
set(optionIndent 0)     # the spaces before the open option's name
set(optionText "")      # its text so far
set(sectionSeen FALSE)
set(first TRUE)

macro(flush_paragraph)
  if(NOT paragraph STREQUAL "")
    if(sectionSeen)
      roff_french("${paragraph}" text)
      string(APPEND body ".PP\n${text}\n")
    else()
      string(APPEND description "${paragraph}\n\n")
    endif()
    set(paragraph "")
  endif()
endmacro()

macro(flush_option)
  if(inOption)
    if(NOT optionText STREQUAL "")
      roff_french("${optionText}" text)
      string(APPEND body "${text}\n")
    endif()
    set(optionText "")
    set(inOption FALSE)
  endif()
endmacro()

foreach(line IN LISTS lines)
  if(first)
    set(first FALSE)
    if(line MATCHES "^[^ :]+ : *([^ ]+)(.*)$")
      set(synopsis "${CMAKE_MATCH_2}")
      string(STRIP "${synopsis}" synopsis)
      continue()
    endif()
  endif()
  set(indent 0)
  if(line MATCHES "^( +)")
    string(LENGTH "${CMAKE_MATCH_1}" indent)
  endif()
  if(line MATCHES "^[ \t]*$")
    flush_paragraph()
    flush_option()
  elseif(inOption AND indent GREATER optionIndent)
    # The open option's text goes on, even on a line that starts with another option's name.
    string(APPEND optionText " ${line}")
  elseif(indent GREATER_EQUAL 2 AND line MATCHES "^ +(-[^ ].*)$")
    flush_paragraph()
    flush_option()
    set(item "${CMAKE_MATCH_1}")
    string(FIND "${item}" "  " gap)
    if(gap GREATER 0)
      string(SUBSTRING "${item}" 0 ${gap} term)
      string(SUBSTRING "${item}" ${gap} -1 text)
      string(STRIP "${text}" optionText)
    else()
      set(term "${item}")
      set(optionText "")
    endif()
    roff_option("${term}" roffTerm)
    string(APPEND body ".TP\n${roffTerm}\n")
    set(inOption TRUE)
    set(optionIndent ${indent})
  elseif(paragraph STREQUAL "" AND line MATCHES "^([^ :«»,;-][^:.,«»]*[^ :]) :$")
    flush_option()
    string(TOUPPER "${CMAKE_MATCH_1}" heading)
    string(APPEND body ".SH \"${heading}\"\n")
    set(sectionSeen TRUE)
  elseif(paragraph STREQUAL "" AND sectionSeen AND line MATCHES "^([^ :«»,;-][^:.,«»]*[^ :]) : (.+)$")
    # A section whose paragraph starts on the heading's line and goes on below it.
    flush_option()
    string(TOUPPER "${CMAKE_MATCH_1}" heading)
    string(APPEND body ".SH \"${heading}\"\n")
    set(paragraph "${CMAKE_MATCH_2}")
  else()
    flush_option()
    string(STRIP "${line}" line)
    if(paragraph STREQUAL "")
      set(paragraph "${line}")
    else()
      string(APPEND paragraph "\n${line}")
    endif()
  endif()
endforeach()
flush_paragraph()
flush_option()

# NAME: the program and the first sentence of its description, on one line.
string(REPLACE "\n" " " summary "${description}")
string(STRIP "${summary}" summary)
string(FIND "${summary}" ". " sentenceEnd)
if(sentenceEnd GREATER 0)
  string(SUBSTRING "${summary}" 0 ${sentenceEnd} summary)
endif()
string(REGEX REPLACE "[.]$" "" summary "${summary}")
if(summary MATCHES "^([A-Z])(.*)$")
  string(TOLOWER "${CMAKE_MATCH_1}" lead)
  set(summary "${lead}${CMAKE_MATCH_2}")
endif()
roff_text("${summary}" roffSummary)
string(APPEND page ".SH NOM\n${roffName} \\- ${roffSummary}\n")

roff_text("${NAME}" name)
string(APPEND page ".SH SYNOPSIS\n.B ${name}\n")
if(NOT synopsis STREQUAL "")
  roff_text("${synopsis}" text)
  string(APPEND page "${text}\n")
endif()

if(NOT description STREQUAL "")
  # Each paragraph of the description on its own.
  string(REGEX REPLACE "\n+$" "" description "${description}")
  string(REPLACE "\n\n" "@PARAGRAPH@" description "${description}")
  string(REPLACE "@PARAGRAPH@" ";" descriptionParagraphs "${description}")
  string(APPEND page ".SH DESCRIPTION\n")
  set(firstParagraph TRUE)
  foreach(descriptionParagraph IN LISTS descriptionParagraphs)
    roff_french("${descriptionParagraph}" text)
    if(NOT firstParagraph)
      string(APPEND page ".PP\n")
    endif()
    string(APPEND page "${text}\n")
    set(firstParagraph FALSE)
  endforeach()
endif()
string(APPEND page "${body}")

string(REPLACE "@SEMICOLON@" ";" page "${page}")
string(REPLACE "@OPEN@" "[" page "${page}")
string(REPLACE "@CLOSE@" "]" page "${page}")
file(WRITE "${OUTPUT}.tmp" "${page}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
