# Runs EXECUTABLE under callgrind, counting the instructions of FUNCTION, and fails when one of its BATCHES
# batches costs more than BUDGET instructions.
execute_process(
    COMMAND ${VALGRIND} --tool=callgrind --callgrind-out-file=${OUT} --toggle-collect=${FUNCTION} ${EXECUTABLE}
    RESULT_VARIABLE result
    ERROR_VARIABLE log)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "callgrind run failed (${result}):\n${log}")
endif()
file(STRINGS ${OUT} totals REGEX "^(summary|totals): [0-9]+")
list(GET totals 0 line)
string(REGEX MATCH "[0-9]+" instructions "${line}")
math(EXPR perBatch "${instructions} / ${BATCHES}")
message(STATUS "instructions per batch: ${perBatch} (budget ${BUDGET})")
if(perBatch GREATER BUDGET)
    message(FATAL_ERROR "answering one batch costs ${perBatch} instructions, over the budget of ${BUDGET}")
endif()
