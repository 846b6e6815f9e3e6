# Project-wide compile settings and helpers.

set(VELKOR_WARNINGS -Wall -Wextra -Werror)

if(VELKOR_TARGET)
  set(VELKOR_CPU_FLAGS -mcpu=cortex-m3 -mthumb)
  add_compile_options(${VELKOR_CPU_FLAGS} -ffunction-sections -fdata-sections
    "$<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions;-fno-rtti;-fno-threadsafe-statics>")
  add_link_options(${VELKOR_CPU_FLAGS} -Wl,--gc-sections --specs=nano.specs)
else()
  add_compile_options(-g)
  if(VELKOR_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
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
