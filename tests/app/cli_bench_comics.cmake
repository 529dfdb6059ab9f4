# Runs the program's benchmark mode over every image and comic-book archive
# of the shared corpus and checks that every page loads and renders, except
# the files this table expects to fail. Skipped when the corpus is absent.
if(NOT IS_DIRECTORY "${CORPUS}/cbz")
  message("corpus not found: skipped")
  return()
endif()

# File name -> why it fails to load.
set(expected_failures
  "komga-zip-encrypted.cbz|ZIP entry encrypted (a password is needed)"
  "komga-rar4-encrypted.cbr|RAR 4 with encrypted headers"
  "Captain Science #001 (1950) The Beginning - multi.cbz|metadata files only, no page"
  "empty.cbz|empty ZIP archive (made here)"
  "empty.cbt|empty TAR archive (made here)")
# Files in these folders that are not pictures and may fail until their
# own engine exists.
set(allowed_failures "LICENSE-image-rs-tga-testsuite.txt")

# The corpus has no empty archive: make one of each kind cmake can write.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/none.txt" "")
foreach(kind "zip;empty.cbz" "gnutar;empty.cbt")
  list(GET kind 0 format)
  list(GET kind 1 name)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${name}" --format=${format} --files-from=none.txt
    WORKING_DIRECTORY "${WORK}" OUTPUT_QUIET ERROR_QUIET)
endforeach()
file(REMOVE "${WORK}/none.txt")

set(args)
foreach(sub images cbz cbr cb7 cbt)
  list(APPEND args -bench "${CORPUS}/${sub}")
endforeach()
list(APPEND args -bench "${WORK}")
execute_process(COMMAND "${PROGRAM}" ${args}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 600)
# An exit code is a number; a crash or a timeout is a message.
if(NOT rc MATCHES "^[0-9]+$")
  message(SEND_ERROR "benchmark mode did not finish: ${rc}")
endif()

string(REPLACE "\n" ";" lines "${err}")
set(failed)
foreach(line IN LISTS lines)
  if(line MATCHES "^Error: failed to load (.*)$")
    get_filename_component(name "${CMAKE_MATCH_1}" NAME)
    list(APPEND failed "${name}")
  elseif(line MATCHES "^Error")
    message(SEND_ERROR "unexpected: ${line}")
  endif()
endforeach()
foreach(entry IN LISTS expected_failures)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(FIND failed "${name}" pos)
  if(pos EQUAL -1)
    message(SEND_ERROR "expected to fail but did not: ${entry}")
  endif()
  list(REMOVE_ITEM failed "${name}")
endforeach()
list(REMOVE_ITEM failed ${allowed_failures})
if(failed)
  message(SEND_ERROR "failed to load: ${failed}")
endif()
string(REGEX MATCHALL "Starting: [^\n]*" started "${err}")
list(LENGTH started count)
if(count LESS 35)
  message(SEND_ERROR "only ${count} files benchmarked\n${err}")
endif()
