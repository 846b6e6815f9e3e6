/* Section placement shared by every Cortex-M3 image; the including script
 * defines the memory regions FLASH and RAM.
 *
 * FLASH: the vector table at the boot address, code, constants, the
 *        constructor tables and the initial values of .data.
 * RAM:   from its start: the port's stacks (start-up stack, then the
 *        interrupt stack), .data, .bss, .noinit, then the heap up to the end
 *        of RAM. With the stacks at the bottom, a start-up stack that overflows
 *        runs off the start of RAM into a bus fault instead of into data.
 */
ENTRY(_start)

SECTIONS
{
    .isr_vector ORIGIN(FLASH) :
    {
        __vector_table_start = .;
        KEEP(*(.isr_vector))
        ASSERT(. - __vector_table_start == 1024, "the vector table must be 256 words");
    } > FLASH

    .text :
    {
        *(.text .text.*)
        *(.rodata .rodata.*)
        . = ALIGN(4);
    } > FLASH

    .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) } > FLASH
    .ARM.exidx :
    {
        __exidx_start = .;
        *(.ARM.exidx* .gnu.linkonce.armexidx.*)
        __exidx_end = .;
    } > FLASH

    .preinit_array :
    {
        . = ALIGN(4);
        __preinit_array_start = .;
        KEEP(*(.preinit_array*))
        __preinit_array_end = .;
    } > FLASH
    .init_array :
    {
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array*))
        __init_array_end = .;
    } > FLASH
    /* Nothing is ever torn down. */
    /DISCARD/ : { *(.fini_array*) *(.fini) }

    .stacks (NOLOAD) :
    {
        . = ALIGN(8);
        KEEP(*(.velkor_stacks))
        . = ALIGN(8);
    } > RAM

    .data :
    {
        . = ALIGN(4);
        _sdata = .;
        *(.data .data.*)
        . = ALIGN(4);
        _edata = .;
    } > RAM AT > FLASH
    _sidata = LOADADDR(.data);

    .bss (NOLOAD) :
    {
        . = ALIGN(4);
        _sbss = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        _ebss = .;
    } > RAM

    /* Kept across reset: not initialised by the start-up. */
    .noinit (NOLOAD) :
    {
        *(.noinit .noinit.*)
        . = ALIGN(8);
    } > RAM

    __heap_start = .;
    __heap_end = ORIGIN(RAM) + LENGTH(RAM);
    __ram_start = ORIGIN(RAM);
    __ram_end = ORIGIN(RAM) + LENGTH(RAM);
    end = __heap_start;
    ASSERT(__heap_end >= __heap_start, "RAM overflow")

    .ARM.attributes 0 : { *(.ARM.attributes) }
}
