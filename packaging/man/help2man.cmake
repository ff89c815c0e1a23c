# Writes the man page of one program with help2man, which reads the program's
# --help and --version, and gzips it as Debian wants it (-9, no name, no time
# stamp). Run at build time:
#   cmake -DPROGRAM=<executable> -DHELP2MAN=<help2man> -DGZIP=<gzip>
#         -DOUTPUT=<folder>/<page>.1.gz [-DINCLUDE=<file>.h2m]
#         [-DCOMMAND=<command> -DVERSION=<version>] -P help2man.cmake
# INCLUDE adds help2man sections of our own (EXIT STATUS, EXAMPLES, SEE ALSO,
# ...). COMMAND makes the page of one command of the program, as version
# control tools have one per command ("tarvo-freq-measure" for "tarvo-freq
# measure"): its help is "PROGRAM COMMAND --help", its name and version are
# the page's name and VERSION.
cmake_minimum_required(VERSION 3.25)

foreach(_input PROGRAM HELP2MAN GZIP OUTPUT)
  if(NOT ${_input})
    message(FATAL_ERROR "help2man.cmake needs -D${_input}=...")
  endif()
endforeach()
if(NOT OUTPUT MATCHES "[.]1[.]gz$")
  message(FATAL_ERROR "OUTPUT must name a section 1 page ending in .1.gz, not ${OUTPUT}")
endif()

set(_help_option --help)
set(_version_arguments "")
if(COMMAND)
  if(NOT VERSION)
    message(FATAL_ERROR "help2man.cmake needs -DVERSION=... with -DCOMMAND")
  endif()
  set(_help_option ${COMMAND} --help)
  get_filename_component(_page_name "${OUTPUT}" NAME)
  string(REGEX REPLACE "[.]1[.]gz$" "" _page_name "${_page_name}")
  list(APPEND _version_arguments "--help-option=${COMMAND} --help"
       "--version-string=${_page_name} ${VERSION}")
endif()
set(_include_arguments "")
if(INCLUDE)
  list(APPEND _include_arguments "--include=${INCLUDE}")
endif()

execute_process(COMMAND "${PROGRAM}" ${_help_option} RESULT_VARIABLE _rc
                OUTPUT_VARIABLE _help ERROR_VARIABLE _error)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed (${_rc}):\n${_error}")
endif()

# The NAME line: the first sentence of the description that follows the usage
# line, "Measures frequencies with ... in a window." becoming "measures
# frequencies with ... in a window". A help text without such a paragraph
# (a list of commands right after the usage line, say) gets a general line.
set(_name "a program of the Tarvo-IC-II frequency meter")
if(_help MATCHES "Usage:[^\n]*\n([^ \n][^\n]*(\n[^\n]+)*)")
  string(REPLACE "\n" " " _paragraph "${CMAKE_MATCH_1} ")
  string(FIND "${_paragraph}" ". " _end)
  if(_end GREATER 0)
    string(SUBSTRING "${_paragraph}" 0 ${_end} _sentence)
    # Lower-case the first word unless it is an abbreviation such as "USB".
    if(_sentence MATCHES "^[A-Z][a-z]")
      string(SUBSTRING "${_sentence}" 0 1 _first)
      string(SUBSTRING "${_sentence}" 1 -1 _rest)
      string(TOLOWER "${_first}" _first)
      set(_sentence "${_first}${_rest}")
    endif()
    set(_name "${_sentence}")
  endif()
endif()

# A [NAME] section of the included file is the NAME line instead.
set(_name_arguments "--name=${_name}")
if(INCLUDE)
  file(READ "${INCLUDE}" _included)
  if(_included MATCHES "(^|\n)\\[NAME\\]\n")
    set(_name_arguments "")
  endif()
endif()

string(REGEX REPLACE "[.]gz$" "" _page "${OUTPUT}")
execute_process(COMMAND "${HELP2MAN}" --no-info --section=1 ${_name_arguments}
                        ${_version_arguments} ${_include_arguments}
                        "--output=${_page}" "${PROGRAM}"
                RESULT_VARIABLE _rc ERROR_VARIABLE _error)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${PROGRAM} (${_rc}):\n${_error}")
endif()
execute_process(COMMAND "${GZIP}" -9nf "${_page}" RESULT_VARIABLE _rc ERROR_VARIABLE _error)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${_page} (${_rc}):\n${_error}")
endif()
