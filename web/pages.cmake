# The web page set (web/pages) and what is made of it at build time:
#
#   velkor_web_page_image   object library: the page image of the read-only
#                           builds, written by tools/page_image.py; it defines
#                           G_PageImageRoot. Add its objects to a ROM image
#                           ($<TARGET_OBJECTS:velkor_web_page_image>).
#   velkor_web_sd_card      the same files as a FAT volume image for the SD
#                           card ($VELKOR_WEB_SD_CARD), made with mkfs.fat and
#                           mtools by tools/page_volume.sh when both are there.
#
# VELKOR_WEB_PAGES lists the files in the chain order of the page image; the
# first is the root record.
find_package(Python3 COMPONENTS Interpreter)

set(VELKOR_WEB_PAGES_DIR ${CMAKE_CURRENT_LIST_DIR}/pages CACHE INTERNAL "")
set(VELKOR_WEB_PAGES
  /TaskList.shtml /Switches.shtml /RTC.shtml /LED.shtml /LCD.shtml
  /images/SW1.png /images/SW0.png /images/logo.png /default.shtml /404.html
  CACHE INTERNAL "")
set(VELKOR_WEB_PAGE_FILES ${VELKOR_WEB_PAGES})
list(TRANSFORM VELKOR_WEB_PAGE_FILES PREPEND ${VELKOR_WEB_PAGES_DIR})

set(velkor_page_image_c ${CMAKE_CURRENT_BINARY_DIR}/page_image.c)
if(Python3_Interpreter_FOUND AND TARGET velkor_lwip_native_sockets_rom)
  add_custom_command(OUTPUT ${velkor_page_image_c}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/page_image.py
            --root ${VELKOR_WEB_PAGES_DIR} --out ${velkor_page_image_c} ${VELKOR_WEB_PAGES}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/page_image.py ${VELKOR_WEB_PAGE_FILES}
    COMMENT "Page image of the web page set"
    VERBATIM)
  # Only lwIP's record type is needed, whatever the variant: the headers and
  # configuration of one lwIP library serve every ROM image, and nothing of
  # that library is linked through this one.
  set(lwip velkor_lwip_native_sockets_rom)
  add_library(velkor_web_page_image OBJECT ${velkor_page_image_c})
  target_include_directories(velkor_web_page_image PRIVATE $<TARGET_PROPERTY:${lwip},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(velkor_web_page_image PRIVATE $<TARGET_PROPERTY:${lwip},INTERFACE_COMPILE_DEFINITIONS>)
  velkor_warnings(velkor_web_page_image)
endif()

find_program(VELKOR_MKFS_FAT mkfs.fat PATHS /usr/sbin /sbin)
find_program(VELKOR_MCOPY mcopy)
set(VELKOR_WEB_SD_CARD ${CMAKE_CURRENT_BINARY_DIR}/sd_card.img CACHE INTERNAL "")
if(VELKOR_MKFS_FAT AND VELKOR_MCOPY)
  add_custom_command(OUTPUT ${VELKOR_WEB_SD_CARD}
    COMMAND sh ${PROJECT_SOURCE_DIR}/tools/page_volume.sh ${VELKOR_WEB_SD_CARD} ${VELKOR_WEB_PAGES_DIR} ${VELKOR_WEB_PAGES}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/page_volume.sh ${VELKOR_WEB_PAGE_FILES}
    COMMENT "SD card image with the web page set"
    VERBATIM)
  add_custom_target(velkor_web_sd_card DEPENDS ${VELKOR_WEB_SD_CARD})
endif()
