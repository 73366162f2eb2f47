# The documents of the Windows zip, as text with CR LF line ends: the
# manual page rendered by groff as plain text (no overstriking for bold or
# underline), the operator's README (packaging/windows/README.TXT: running
# it in a hub, the options, the exit statuses) and the copyright.
#
# usage: cmake -DGROFF=<groff> -DSOURCE=<source dir> -DOUTPUT=<dir> -P WindowsDocuments.cmake

function(write_with_crlf text file)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${file} "${text}")
endfunction()

execute_process(
  COMMAND ${GROFF} -Tascii -man -P-c -P-b -P-u ${SOURCE}/talmero.1
  OUTPUT_VARIABLE manual
  RESULT_VARIABLE status
  ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR manual STREQUAL "")
  message(FATAL_ERROR "groff could not render talmero.1 (${status}): ${errors}")
endif()
# One blank line where groff leaves several, as a pager shows the page.
string(REGEX REPLACE "\n\n\n+" "\n\n" manual "${manual}")
string(REGEX REPLACE "^\n+" "" manual "${manual}")
write_with_crlf("${manual}" ${OUTPUT}/MANUAL.TXT)

file(READ ${SOURCE}/packaging/windows/README.TXT readme)
write_with_crlf("${readme}" ${OUTPUT}/README.TXT)
file(READ ${SOURCE}/packaging/copyright copyright)
write_with_crlf("${copyright}" ${OUTPUT}/COPYRIGHT.TXT)
