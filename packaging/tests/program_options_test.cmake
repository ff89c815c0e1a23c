# The command line that every program of the meter shares, and that help2man
# reads to write the man pages: --help and --version answer on stdout with
# status 0 and without a display; a wrong option, value or argument gets the
# one usage error of every program and command, two lines on stderr and
# status 2:
#   PROGRAM: unknown option '--bogus'
#   Try 'PROGRAM --help' for more information.
# where PROGRAM is the program, or the program and its command
# ("tarvo-freq measure").
# Run with cmake -DPROGRAM=<executable> -DNAME=<program> -DVERSION=<x.y.z>
# [-DCOMMANDS=<command>,<command>...] -P.
cmake_minimum_required(VERSION 3.25)

# No display at all: a program that created its QApplication before looking
# at the options fails to find a window system here.
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
unset(ENV{QT_QPA_PLATFORM})

string(REPLACE "." "[.]" _version "${VERSION}")
string(REPLACE "," ";" _commands "${COMMANDS}")

# check(<status> <stdout regex> <stderr regex> <argument>...)
function(check status out_regex err_regex)
  execute_process(COMMAND "${PROGRAM}" ${ARGN} RESULT_VARIABLE _rc
                  OUTPUT_VARIABLE _out ERROR_VARIABLE _err TIMEOUT 30)
  if(NOT _rc STREQUAL status OR NOT _out MATCHES "${out_regex}" OR NOT _err MATCHES "${err_regex}")
    message(SEND_ERROR "${NAME} ${ARGN}: status ${_rc} (want ${status})\n"
                       "stdout (want /${out_regex}/):\n${_out}\n"
                       "stderr (want /${err_regex}/):\n${_err}")
  endif()
endfunction()

# usage_error(<words> <message regex> <argument>...): status 2, nothing on
# stdout, and exactly the two lines of <words> (the program, or the program
# and its command) on stderr.
function(usage_error words message)
  check(2 "^$" "^${words}: ${message}\nTry '${words} --help' for more information[.]\n$" ${ARGN})
endfunction()

check(0 "^Usage: ${NAME}[ \n].*\n\nOptions:\n.*--help.*--version" "^$" --help)
check(0 "^Usage: ${NAME}[ \n]" "^$" -h)
check(0 "^${NAME} ${_version}\n$" "^$" --version)
usage_error("${NAME}" "unknown option '--no-such-option'" --no-such-option)
usage_error("${NAME}" "unknown option '-j'" -j)
usage_error("${NAME}" "option '--version' doesn't allow an argument" --version=3)
usage_error("${NAME}" "option '--serial' requires an argument" --serial)
usage_error("${NAME}" "invalid value '' for --serial: [^\n]*" --serial=)
usage_error("${NAME}" "invalid value 'TV2C 0001' for --serial: [^\n]*" "--serial=TV2C 0001")

if(_commands)
  usage_error("${NAME}" "unknown command 'no-such-command'" no-such-command)
endif()
foreach(_command IN LISTS _commands)
  set(_words "${NAME} ${_command}")
  check(0 "^Usage: ${NAME} \\[?${_command}" "^$" ${_command} --help)
  usage_error("${_words}" "unknown option '--no-such-option'" ${_command} --no-such-option)
  usage_error("${_words}" "unknown option '--version'" ${_command} --version)
endforeach()
# The commands that take a module by its serial number refuse an empty one
# alike.
foreach(_command IN ITEMS measure serve)
  if(_command IN_LIST _commands)
    usage_error("${NAME} ${_command}" "invalid value '' for --serial: [^\n]*" ${_command} --serial=)
  endif()
endforeach()
