# cmake -DPROGRAM=... -DARGS="a;b" -DEXPECT=regex -P ExpectRefusal.cmake
# Runs a program that must refuse its arguments: exit code 1, the expected message on its error
# output, and no report of a sanitizer (a crash on the way out counts as a failure).
execute_process(COMMAND ${PROGRAM} ${ARGS}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
if(NOT rc EQUAL 1)
    message(FATAL_ERROR "exit code ${rc}, expected 1\n${out}\n${err}")
endif()
if(NOT err MATCHES "${EXPECT}")
    message(FATAL_ERROR "error output does not match \"${EXPECT}\":\n${err}")
endif()
if(err MATCHES "Sanitizer|runtime error:")
    message(FATAL_ERROR "sanitizer report:\n${err}")
endif()
