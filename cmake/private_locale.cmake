# Makes the program's own locale: POSIX in UTF-8, compiled by localedef into OUTPUT. localedef
# warns that POSIX defines no LC_MEASUREMENT and LC_IDENTIFICATION and says so by its exit
# status; what counts is the LC_MESSAGES category it writes.
execute_process(COMMAND ${LOCALEDEF} --no-archive -c -i POSIX -f UTF-8 ${OUTPUT}
                OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE status)
if(NOT EXISTS ${OUTPUT}/LC_MESSAGES/SYS_LC_MESSAGES)
  message(FATAL_ERROR "localedef made no locale in ${OUTPUT} (status ${status})")
endif()
