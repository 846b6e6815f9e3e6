# Building Cortex-M3 firmware: the port library, linked images with their
# .bin/.hex/.map and size table, and QEMU tests discovered from an image.
# Included by port/cortex-m3/CMakeLists.txt, so every directory added after
# the port can use these functions.
#
#   velkor_cortexm3_port(<name> SET <static|heap|pools>
#       [HANDLE_PSR_Q 0|1] [SYSTEM_INIT 0|1] [STACK_SIZE bytes] [ISR_STACK bytes]
#       [HALT_REPORTS <exit code>])
#     An object library with the port (vector table, dispatcher, context switch,
#     stacks) and the runtime start-up, built with those port options (the
#     defaults when not given). HALT_REPORTS makes OShalt end a QEMU run with
#     that exit code instead of looping. The port options are public
#     definitions, so code linking the library sees the values it was built with.
#
#   velkor_firmware(<name> LINKER_SCRIPT <script> SOURCES src...
#       [LIBRARIES lib...] [DEFINITIONS def...] [INCLUDES dir...]
#       [COMPILE_OPTIONS opt...] [LINK_OPTIONS opt...] [LPC17XX_CHECKSUM])
#     Links <name>.elf and writes <name>.bin, <name>.hex, <name>.map and
#     <name>.size next to it. A script name without a directory is taken from
#     port/cortex-m3/ld (stm32f207ig.ld, lpc1766.ld, lm3s1968.ld, qemu-m3.ld).
#     LPC17XX_CHECKSUM checks after the link that vector words 0 to 7 of the
#     .bin sum to zero (the boot ROM's validity rule). LIBRARIES normally holds
#     a kernel library (velkor_<set>) and a port library of the same set.
#     The target `firmware_sizes` prints the size table of every image built.
#
#   velkor_qemu_tests(<image target> PREFIX <prefix> [MACHINES m...] [TIMEOUT s])
#     After each build the image is run with --list under QEMU; it prints one
#     line "ktest <name> <expected exit code>" per scenario, and every scenario
#     becomes the CTest test qemu.<machine>.<prefix>.<name> (label qemu), run by
#     tools/qemu-run with the scenario name as its command line.

# Cache entries, so that the functions see them from every directory.
set(VELKOR_CM3_DIR ${PROJECT_SOURCE_DIR}/port/cortex-m3 CACHE INTERNAL "")
set(VELKOR_LD_DIR ${VELKOR_CM3_DIR}/ld CACHE INTERNAL "")
set(VELKOR_ARMV7M_DIR ${PROJECT_SOURCE_DIR}/platform/armv7m CACHE INTERNAL "")
set(VELKOR_QEMU_RUN ${PROJECT_SOURCE_DIR}/tools/qemu-run CACHE INTERNAL "")
set(VELKOR_QEMU_MACHINES mps2-an385 lm3s6965evb CACHE INTERNAL "")
set(VELKOR_FIRMWARE_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")

function(velkor_cortexm3_port name)
  cmake_parse_arguments(P "" "SET;HANDLE_PSR_Q;SYSTEM_INIT;STACK_SIZE;ISR_STACK;HALT_REPORTS" "" ${ARGN})
  if(NOT DEFINED VELKOR_ALLOC_${P_SET})
    message(FATAL_ERROR "velkor_cortexm3_port(${name}): SET must be one of ${VELKOR_OPTION_SETS}")
  endif()
  foreach(opt HANDLE_PSR_Q SYSTEM_INIT)
    if(NOT DEFINED P_${opt})
      set(P_${opt} 0)
    endif()
  endforeach()
  foreach(opt STACK_SIZE ISR_STACK)
    if(NOT DEFINED P_${opt})
      set(P_${opt} 1024)
    endif()
  endforeach()
  add_library(${name} OBJECT
    ${VELKOR_CM3_DIR}/Velkor_CORTEXM3.S
    ${VELKOR_CM3_DIR}/Velkor_CORTEXM3.cpp
    ${VELKOR_ARMV7M_DIR}/runtime.cpp)
  target_include_directories(${name} PUBLIC ${VELKOR_CM3_DIR} ${VELKOR_ARMV7M_DIR}/include)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/kernel)
  target_compile_definitions(${name}
    PUBLIC OS_STACK_SIZE=${P_STACK_SIZE} OS_ISR_STACK=${P_ISR_STACK}
           OS_HANDLE_PSR_Q=${P_HANDLE_PSR_Q} OS_SYSTEM_INIT=${P_SYSTEM_INIT}
    PRIVATE OS_ALLOC=${VELKOR_ALLOC_${P_SET}})
  if(DEFINED P_HALT_REPORTS)
    target_compile_definitions(${name} PRIVATE OS_HALT_REPORTS=${P_HALT_REPORTS})
  endif()
  velkor_warnings(${name})
endfunction()

function(velkor_firmware name)
  cmake_parse_arguments(F "LPC17XX_CHECKSUM" "LINKER_SCRIPT"
    "SOURCES;LIBRARIES;DEFINITIONS;INCLUDES;COMPILE_OPTIONS;LINK_OPTIONS" ${ARGN})
  if(NOT F_LINKER_SCRIPT)
    message(FATAL_ERROR "velkor_firmware(${name}): LINKER_SCRIPT is required")
  endif()
  set(script ${F_LINKER_SCRIPT})
  if(NOT IS_ABSOLUTE ${script})
    if(EXISTS ${VELKOR_LD_DIR}/${script})
      set(script ${VELKOR_LD_DIR}/${script})
    else()
      set(script ${CMAKE_CURRENT_SOURCE_DIR}/${script})
    endif()
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  add_executable(${name} ${F_SOURCES})
  set_target_properties(${name} PROPERTIES SUFFIX ".elf" LINK_DEPENDS "${script};${VELKOR_LD_DIR}/sections.ld")
  target_compile_definitions(${name} PRIVATE ${F_DEFINITIONS})
  target_include_directories(${name} PRIVATE ${F_INCLUDES})
  target_compile_options(${name} PRIVATE ${F_COMPILE_OPTIONS})
  target_link_libraries(${name} PRIVATE ${F_LIBRARIES})
  target_link_options(${name} PRIVATE -nostartfiles "-T${script}" "-L${VELKOR_LD_DIR}"
    "-Wl,-Map=${dir}/${name}.map" -Wl,--cref ${F_LINK_OPTIONS})
  velkor_warnings(${name})
  set(checksum 0)
  if(F_LPC17XX_CHECKSUM)
    set(checksum 1)
  endif()
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DELF=$<TARGET_FILE:${name}> -DNAME=${name} -DDIR=${dir}
            -DOBJCOPY=${CMAKE_OBJCOPY} -DSIZE=${CMAKE_SIZE}
            -DOBJDUMP=${CMAKE_OBJDUMP} -DNM=${CMAKE_NM} -DCHECKSUM=${checksum}
            -P ${VELKOR_FIRMWARE_CMAKE_DIR}/firmware_post.cmake
    BYPRODUCTS ${dir}/${name}.bin ${dir}/${name}.hex ${dir}/${name}.size
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY VELKOR_FIRMWARE_IMAGES ${dir}/${name})
endfunction()

function(velkor_qemu_tests target)
  cmake_parse_arguments(Q "" "PREFIX;TIMEOUT" "MACHINES" ${ARGN})
  if(NOT Q_MACHINES)
    set(Q_MACHINES ${VELKOR_QEMU_MACHINES})
  endif()
  if(NOT Q_TIMEOUT)
    set(Q_TIMEOUT 30)
  endif()
  if(NOT Q_PREFIX)
    set(Q_PREFIX ${target})
  endif()
  string(REPLACE ";" "," machines "${Q_MACHINES}")
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DIMAGE=$<TARGET_FILE:${target}> -DRUNNER=${VELKOR_QEMU_RUN}
            -DPREFIX=${Q_PREFIX} -DMACHINES=${machines} -DTIMEOUT=${Q_TIMEOUT} -DOUT=${list_file}
            -P ${VELKOR_FIRMWARE_CMAKE_DIR}/qemu_discover.cmake
    BYPRODUCTS ${list_file}
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS \"${list_file}\")\n"
    "  include(\"${list_file}\")\n"
    "else()\n"
    "  add_test(${Q_PREFIX}_NOT_BUILT ${Q_PREFIX}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

if(NOT TARGET firmware_sizes)
  add_custom_target(firmware_sizes
    COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_BINARY_DIR} -P ${VELKOR_FIRMWARE_CMAKE_DIR}/firmware_sizes.cmake
    VERBATIM)
endif()
