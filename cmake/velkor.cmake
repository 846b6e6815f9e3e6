# Project-wide compile settings and helpers.

set(VELKOR_WARNINGS -Wall -Wextra -Werror)

# Debug information everywhere: on the target it lives only in the ELF file
# (for gdb-multiarch, see tools/qemu-run --gdb), not in the flashed image.
add_compile_options(-g)
if(VELKOR_TARGET)
  set(VELKOR_CPU_FLAGS -mcpu=cortex-m3 -mthumb)
  add_compile_options(${VELKOR_CPU_FLAGS} -ffunction-sections -fdata-sections
    "$<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions;-fno-rtti;-fno-threadsafe-statics>")
  add_link_options(${VELKOR_CPU_FLAGS} -Wl,--gc-sections --specs=nano.specs)
else()
  if(VELKOR_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
endif()

# Checks of the source tree that do not depend on this build's flags (the
# compiler run on the sources alone, scratch configures, the documents) would
# be the same in the plain and the sanitizer host builds: the plain one
# registers them.
if(NOT VELKOR_TARGET AND NOT VELKOR_SANITIZE)
  set(VELKOR_SOURCE_CHECKS ON)
else()
  set(VELKOR_SOURCE_CHECKS OFF)
endif()

# Applies the project's warnings to a target of project code.
function(velkor_warnings target)
  target_compile_options(${target} PRIVATE ${VELKOR_WARNINGS})
endfunction()

# The kernel option sets by name, as OS_ALLOC values.
set(VELKOR_OPTION_SETS static heap pools)
set(VELKOR_ALLOC_static 0)
set(VELKOR_ALLOC_heap 1)
set(VELKOR_ALLOC_pools 2)

# Fuzz targets exist only in the fuzz build (clang with libFuzzer). Each one
# gets a CTest test (label fuzz) with a short bounded run over its seed corpus,
# and a line in fuzz-targets.txt (name, program, corpus) for tools/fuzz-soak.
#   velkor_fuzz_target(NAME SOURCES src... [LIBRARIES lib...] [CORPUS dir] [SECONDS n])
option(VELKOR_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(VELKOR_FUZZ AND NOT TARGET velkor_fuzz)
  add_custom_target(velkor_fuzz)
endif()
function(velkor_fuzz_target name)
  if(NOT VELKOR_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS;SECONDS" "SOURCES;LIBRARIES;DEFINITIONS;INCLUDES" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 15)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -g)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_LIBRARIES})
  target_compile_definitions(${name} PRIVATE ${F_DEFINITIONS})
  target_include_directories(${name} PRIVATE ${F_INCLUDES})
  add_dependencies(velkor_fuzz ${name})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
  add_test(NAME fuzz.${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            sh -c "mkdir -p '${work}' && exec '$<TARGET_FILE:${name}>' -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048 '${work}' ${F_CORPUS}")
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  set_property(GLOBAL APPEND PROPERTY VELKOR_FUZZ_TARGETS "${name}\t$<TARGET_FILE:${name}>\t${F_CORPUS}\n")
endfunction()

# Writes the soak list once every fuzz target is known (called at the end of
# the top-level CMakeLists.txt).
function(velkor_fuzz_manifest)
  if(NOT VELKOR_FUZZ)
    return()
  endif()
  get_property(lines GLOBAL PROPERTY VELKOR_FUZZ_TARGETS)
  string(REPLACE ";" "" lines "${lines}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets.txt CONTENT "${lines}")
endfunction()

# A host test program over the host port of one kernel option set, with every
# GoogleTest test run in a process of its own (the kernel starts once per
# process).
#   velkor_host_test(NAME SET set SOURCES src... [LIBRARIES lib...]
#                    [INCLUDES dir...] [PREFIX text] [TIMEOUT s] [PROGRAM])
# PROGRAM builds the program alone, for a test that runs it scenario by
# scenario itself.
function(velkor_host_test name)
  cmake_parse_arguments(T "PROGRAM" "SET;PREFIX;TIMEOUT" "SOURCES;LIBRARIES;INCLUDES" ${ARGN})
  if(NOT T_PREFIX)
    set(T_PREFIX "${name}.")
  endif()
  set(properties LABELS unit)
  if(T_TIMEOUT)
    list(APPEND properties TIMEOUT ${T_TIMEOUT})
  endif()
  add_executable(${name} ${T_SOURCES} $<TARGET_OBJECTS:velkor_host_${T_SET}>)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${T_INCLUDES} ${PROJECT_SOURCE_DIR}/port/host)
  target_link_libraries(${name} PRIVATE ${T_LIBRARIES} GTest::gtest Threads::Threads)
  velkor_warnings(${name})
  if(NOT T_PROGRAM)  # PROGRAM: run by a test of its own, not test by test
    gtest_discover_tests(${name} TEST_PREFIX "${T_PREFIX}" PROPERTIES ${properties} DISCOVERY_TIMEOUT 30)
  endif()
endfunction()
