# check_rendered_manual_page(PAGE WIDTH [TOGETHER text...]): renders the roff page PAGE with `man`
# itself, WIDTH columns wide, in a UTF-8 locale, and reads the text back as a reader sees it:
#   - no word is hyphenated at a line's end;
#   - no line starts with ':', ';', '!', '?' or '»', and none ends with '«' (French spacing);
#   - every option of the page (.TP) shows as one tag at the tags' indent of OPTIONS, and
#     nothing else does (a line of an option's text that starts with another option's name
#     stays text);
#   - no empty line between an option's tag and its text;
#   - each TOGETHER text stands on one line (spaces of the page collapsed).
# Fails (FATAL_ERROR) saying what, with the rendered page.
function(check_rendered_manual_page page width)
  cmake_parse_arguments(PARSE_ARGV 2 check "" "" "TOGETHER")
  find_program(MAN man)
  if(NOT MAN)
    message(FATAL_ERROR "man is not installed (tools/install-test-deps.sh installs man-db)")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 LANG=C.UTF-8 MANWIDTH=${width} MANPAGER=cat
                          PAGER=cat MANOPT= MAN_KEEP_FORMATTING= ${MAN} -l ${page}
                  RESULT_VARIABLE result OUTPUT_VARIABLE shown ERROR_VARIABLE errors)
  if(NOT result EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "man -l ${page} failed (${result}):\n${errors}")
  endif()
  file(READ ${page} source)
  string(REGEX MATCHALL "\n\\.TP\n" tags "${source}")
  list(LENGTH tags tagCount)

  string(REPLACE ";" "@SEMICOLON@" text "${shown}")
  string(REPLACE "[" "@OPEN@" text "${text}")
  string(REPLACE "]" "@CLOSE@" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(problems "")
  set(tagLines 0)
  set(afterTag FALSE)
  set(number 0)
  set(section "")
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[^ ]")
      set(section "${line}")
    endif()
    if(afterTag AND line STREQUAL "")
      string(APPEND problems "line ${number}: an empty line between an option and its text\n")
    endif()
    set(afterTag FALSE)
    if(line MATCHES "‐$" OR line MATCHES "[A-Za-z]-$")
      string(APPEND problems "line ${number}: a word hyphenated at the line's end: ${line}\n")
    endif()
    string(STRIP "${line}" stripped)
    if(stripped MATCHES "^(:|@SEMICOLON@|!|[?]|»)" OR stripped MATCHES "«$")
      string(APPEND problems "line ${number}: French punctuation split from its word: ${line}\n")
    endif()
    # The tags stand 7 columns in, their texts 14 (man's defaults); a tag short enough has its
    # text on its own line.
    if(section STREQUAL "OPTIONS" AND line MATCHES "^       -")
      math(EXPR tagLines "${tagLines} + 1")
      if(NOT line MATCHES "^       -..... [^ ]")
        set(afterTag TRUE)
      endif()
    endif()
  endforeach()
  if(NOT tagLines EQUAL tagCount)
    string(APPEND problems "${tagLines} lines at the options' indent start with '-', for ${tagCount} options\n")
  endif()
  string(REGEX REPLACE " +" " " collapsed "${shown}")
  foreach(together IN LISTS check_TOGETHER)
    string(FIND "${collapsed}" "${together}" at)
    if(at LESS 0)
      string(APPEND problems "not on one line: ${together}\n")
    endif()
  endforeach()
  if(NOT problems STREQUAL "")
    string(REPLACE "@SEMICOLON@" ";" problems "${problems}")
    string(REPLACE "@OPEN@" "[" problems "${problems}")
    string(REPLACE "@CLOSE@" "]" problems "${problems}")
    message(FATAL_ERROR "${page} as man shows it, ${width} columns wide:\n${problems}\n${shown}")
  endif()
endfunction()
