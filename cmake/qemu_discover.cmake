# Lists the scenarios of a QEMU test image and writes one CTest test per
# scenario and machine. Run with cmake -P after each build of the image;
# arguments IMAGE, RUNNER, PREFIX, MACHINES (comma-separated), TIMEOUT, OUT.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" machines "${MACHINES}")
list(GET machines 0 first)
execute_process(
  COMMAND ${RUNNER} --machine ${first} --timeout 60 --list ${IMAGE}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "listing the scenarios of ${IMAGE} failed (${rc}):\n${out}${err}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(script "# Generated from ${IMAGE} --list\n")
set(count 0)
foreach(line ${lines})
  if(line MATCHES "^ktest ([A-Za-z0-9_]+) ([0-9]+) ?(.*)$")
    set(name ${CMAKE_MATCH_1})
    set(expect ${CMAKE_MATCH_2})
    set(reason "${CMAKE_MATCH_3}")
    set(text_args "")
    if(NOT reason STREQUAL "")
      set(text_args " --expect-text [=[Velkor: system halted: ${reason}]=]")
    endif()
    math(EXPR count "${count} + 1")
    math(EXPR limit "${TIMEOUT} + 15")
    foreach(machine ${machines})
      set(test "qemu.${machine}.${PREFIX}.${name}")
      string(APPEND script
        "add_test([=[${test}]=] \"${RUNNER}\" --machine ${machine} --timeout ${TIMEOUT} --expect ${expect}${text_args} \"${IMAGE}\" ${name})\n"
        "set_tests_properties([=[${test}]=] PROPERTIES LABELS qemu TIMEOUT ${limit})\n")
    endforeach()
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${IMAGE} --list printed no scenario:\n${out}${err}")
endif()
file(WRITE ${OUT} "${script}")
