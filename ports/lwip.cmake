# lwIP from the Debian source tree in third_party/lwip (unpacked by
# tools/setup, never edited), compiled with the project's configuration.
#
#   velkor_lwip_library(<name> FLAVOUR native|cmsis FRONTEND sockets|netconn STORE rom|sd)
#
# makes one static library: lwIP's IPv4 core, its netconn and socket layers,
# the Ethernet/ARP interface code, the OS layer of the flavour, the project's
# hooks (lwip_hooks.h) and, for the page-image builds (STORE rom), the
# read-only web file-system module. The
# variant macros (LWIP_SOCKET, LWIP_PAGE_IMAGE and, for the CMSIS-RTOS
# flavour, OS_CMSIS_RTOS, LWIP_MAX_TASK and TCPIP_THREAD_PRIO) and MEM_SIZE
# are public, so everything that links the library sees the configuration it
# was built with.
#
# lwIP's own Filelists.cmake is not included: it writes into the source tree
# and adds targets of its own.

set(VELKOR_LWIP_DIR ${PROJECT_SOURCE_DIR}/third_party/lwip CACHE PATH "lwIP source tree (Debian's lwip source package)")
set(VELKOR_PORTS_DIR ${CMAKE_CURRENT_LIST_DIR})

set(VELKOR_LWIP_SOURCES
  src/core/init.c src/core/def.c src/core/inet_chksum.c src/core/ip.c
  src/core/mem.c src/core/memp.c src/core/netif.c src/core/pbuf.c
  src/core/raw.c src/core/stats.c src/core/sys.c src/core/tcp.c
  src/core/tcp_in.c src/core/tcp_out.c src/core/timeouts.c src/core/udp.c
  src/core/ipv4/dhcp.c src/core/ipv4/etharp.c src/core/ipv4/icmp.c
  src/core/ipv4/ip4_frag.c src/core/ipv4/ip4.c src/core/ipv4/ip4_addr.c
  src/api/api_lib.c src/api/api_msg.c src/api/err.c src/api/netbuf.c
  src/api/sockets.c src/api/tcpip.c
  src/netif/ethernet.c)
list(TRANSFORM VELKOR_LWIP_SOURCES PREPEND ${VELKOR_LWIP_DIR}/)
set(VELKOR_LWIP_FS_SOURCES ${VELKOR_LWIP_DIR}/src/apps/http/fs.c)
# lwIP is compiled with the project's warnings. Its one helper that only
# select() and poll() use is left unused, since both are configured out.
set_source_files_properties(${VELKOR_LWIP_DIR}/src/api/sockets.c PROPERTIES COMPILE_OPTIONS -Wno-unused-function)

# Without lwIP the rest of the build goes on: the kernel, the other images
# and their tests do not need it. The one line here says what is left out;
# the web images and the tests that need lwIP are then left out silently.
if(NOT EXISTS ${VELKOR_LWIP_DIR}/src/include/lwip/init.h)
  message(NOTICE "lwIP not found in ${VELKOR_LWIP_DIR}: the seven webserver_* images and their tests are left out; tools/setup fetches it")
  set(VELKOR_LWIP_FOUND OFF CACHE INTERNAL "")
else()
  set(VELKOR_LWIP_FOUND ON CACHE INTERNAL "")
endif()

# The CMSIS-RTOS images that serve from the SD card run "tcpip_thread" one
# level lower and have fewer lwIP threads than those with the page image.
set(VELKOR_LWIP_CMSIS_TCPIP_PRIO_rom 2)
set(VELKOR_LWIP_CMSIS_TCPIP_PRIO_sd 1)
set(VELKOR_LWIP_CMSIS_MAX_TASK_rom 6)
set(VELKOR_LWIP_CMSIS_MAX_TASK_sd 4)

# lwIP's heap (MEM_SIZE), which holds every segment sent until it is
# acknowledged, per flavour and store: as large as the image's RAM leaves
# room for beside the C heap it needs (docs/web-server.md, "Measuring"). The
# native images take their tasks' stacks and the OS layer's objects from the
# C heap and keep more than 20 KB of it; the CMSIS-RTOS images have theirs in
# .bss and keep 4 KB for the C library, which leaves the page-image ones
# nothing to spare.
set(VELKOR_LWIP_MEM_SIZE_native_rom 12288)
set(VELKOR_LWIP_MEM_SIZE_native_sd 12288)
set(VELKOR_LWIP_MEM_SIZE_cmsis_rom 5120)
set(VELKOR_LWIP_MEM_SIZE_cmsis_sd 7424)

function(velkor_lwip_library name)
  cmake_parse_arguments(L "" "FLAVOUR;FRONTEND;STORE" "" ${ARGN})
  if(NOT L_FLAVOUR MATCHES "^(native|cmsis)$" OR NOT L_FRONTEND MATCHES "^(sockets|netconn)$"
     OR NOT L_STORE MATCHES "^(rom|sd)$")
    message(FATAL_ERROR "velkor_lwip_library(${name}): FLAVOUR native|cmsis, FRONTEND sockets|netconn, STORE rom|sd")
  endif()

  set(sources ${VELKOR_LWIP_SOURCES})
  if(L_STORE STREQUAL "rom")
    list(APPEND sources ${VELKOR_LWIP_FS_SOURCES})
  endif()
  list(APPEND sources ${VELKOR_PORTS_DIR}/lwip_hooks.cpp)
  if(L_FLAVOUR STREQUAL "native")
    list(APPEND sources ${VELKOR_PORTS_DIR}/Velkor/sys_arch.cpp)
  else()
    list(APPEND sources ${VELKOR_PORTS_DIR}/CMSIS/sys_arch.cpp)
  endif()

  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${VELKOR_PORTS_DIR}/include ${VELKOR_LWIP_DIR}/src/include)
  if(L_FRONTEND STREQUAL "sockets")
    target_compile_definitions(${name} PUBLIC LWIP_SOCKET=1)
  else()
    target_compile_definitions(${name} PUBLIC LWIP_SOCKET=0)
  endif()
  if(L_STORE STREQUAL "rom")
    target_compile_definitions(${name} PUBLIC LWIP_PAGE_IMAGE=1)
  else()
    target_compile_definitions(${name} PUBLIC LWIP_PAGE_IMAGE=0)
  endif()
  target_compile_definitions(${name} PUBLIC MEM_SIZE=${VELKOR_LWIP_MEM_SIZE_${L_FLAVOUR}_${L_STORE}})
  if(L_FLAVOUR STREQUAL "native")
    target_link_libraries(${name} PUBLIC velkor_heap)
    # The millisecond rule is the CMSIS-RTOS layer's (a header of its own).
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmsis)
  else()
    target_compile_definitions(${name} PUBLIC OS_CMSIS_RTOS=1
      LWIP_MAX_TASK=${VELKOR_LWIP_CMSIS_MAX_TASK_${L_STORE}}
      TCPIP_THREAD_PRIO=${VELKOR_LWIP_CMSIS_TCPIP_PRIO_${L_STORE}})
    target_link_libraries(${name} PUBLIC velkor_cmsis velkor_static)
  endif()
  velkor_warnings(${name})
endfunction()
