# Writes a program's manual page, gzip-compressed, from the one place that holds its options:
# its --help and --version output, through help2man. The NAME line is the first sentence of
# the description that follows the usage line.
#   cmake -DPROGRAM=<built program> -DHELP2MAN=<help2man> -DOUTPUT=<page.1.gz> -P KvManPage.cmake
execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed: ${result}")
endif()
# The paragraph after "usage: ...", up to its first full stop, on one line.
string(REGEX REPLACE "^usage:[^\n]*\n" "" description "${help}")
string(REGEX REPLACE "\n\n.*$" "" description "${description}")
string(REPLACE "\n" " " description "${description}")
string(REGEX REPLACE "\\. .*$" "" description "${description}")
string(REGEX REPLACE "\\.$" "" description "${description}")
if(description STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help has no description after its usage line")
endif()
# A whatis entry starts in lower case ("kvmidiplay - plays Standard MIDI Files ...").
string(SUBSTRING "${description}" 0 1 first)
string(TOLOWER "${first}" first)
string(SUBSTRING "${description}" 1 -1 rest)
# help2man reads the synopsis from a line that starts "Usage:"; the programs write "usage:".
set(wrapper "${OUTPUT}.sh")
file(WRITE "${wrapper}" "#!/bin/sh\n\"${PROGRAM}\" \"$@\" | sed 's/^usage:/Usage:/'\n")
file(CHMOD "${wrapper}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(
  COMMAND "${HELP2MAN}" --no-info --no-discard-stderr --section=1 "--name=${first}${rest}"
          "--output=${OUTPUT}.tmp" "${wrapper}"
  RESULT_VARIABLE result)
file(REMOVE "${wrapper}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${PROGRAM}: ${result}")
endif()
# Reproducible: no name or time stamp in the gzip header.
execute_process(COMMAND gzip -9n -c "${OUTPUT}.tmp" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE result)
file(REMOVE "${OUTPUT}.tmp")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip failed on the manual page of ${PROGRAM}")
endif()
