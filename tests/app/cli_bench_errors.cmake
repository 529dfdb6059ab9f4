# Runs the program's benchmark mode on a missing and a damaged file and checks
# that it reports both and exits as every batch mode that ends at once does,
# with code 1.
set(dir "${CMAKE_CURRENT_BINARY_DIR}/cli_bench_errors")
file(MAKE_DIRECTORY "${dir}")
file(WRITE "${dir}/garbage.pdf" "this is not a PDF at all\n")
execute_process(
  COMMAND "${PROGRAM}" -bench "${dir}/missing.pdf" -bench "${dir}/garbage.pdf"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "exit code ${rc}\n${err}")
endif()
foreach(expected
    "Error: file or dir ${dir}/missing.pdf doesn't exist"
    "Starting: ${dir}/garbage.pdf"
    "Error: failed to load ${dir}/garbage.pdf")
  string(FIND "${err}" "${expected}" pos)
  if(pos EQUAL -1)
    message(FATAL_ERROR "missing line: ${expected}\n--- stderr ---\n${err}")
  endif()
endforeach()
