# Compresses one file, a manual page or the changelog:
#   cmake -DGZIP=... -DPAGE=in.1 -DPACKED=out.1.gz -P gzip_page.cmake
# -n leaves the name and the time out of the header, so one file always gives the same bytes.
execute_process(COMMAND ${GZIP} -9 -n -c INPUT_FILE ${PAGE} OUTPUT_FILE ${PACKED}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${PACKED})
  message(FATAL_ERROR "gzip of ${PAGE} failed: ${result}")
endif()
