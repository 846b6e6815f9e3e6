/* LPC1766 (LPC1766-STK): 256 KB of flash at 0, 32 KB of local SRAM at
 * 0x10000000 for the stacks, data and heap, and two 16 KB AHB SRAM banks
 * for what a program places in .ahbram0 or .ahbram1.
 *
 * The boot ROM takes the flash image as valid only when vector words 0 to 7
 * sum to zero: word 7 is __vector_table_value, defined here. Symbol values
 * in a link script carry no Thumb bit, while the vector words of Thumb code
 * do, hence the + 1 of each handler word. The image helper checks the sum
 * in the finished .bin as well.
 *
 * The code read protection word at 0x2FC lies inside the vector table and
 * holds the address of ISRdispatch, which is never one of the protection
 * codes.
 */
MEMORY
{
    FLASH   (rx)  : ORIGIN = 0x00000000, LENGTH = 256K
    RAM     (rwx) : ORIGIN = 0x10000000, LENGTH = 32K
    AHBRAM0 (rwx) : ORIGIN = 0x2007C000, LENGTH = 16K
    AHBRAM1 (rwx) : ORIGIN = 0x20080000, LENGTH = 16K
}
INCLUDE sections.ld

SECTIONS
{
    .ahbram0 (NOLOAD) : { *(.ahbram0 .ahbram0.*) } > AHBRAM0
    .ahbram1 (NOLOAD) : { *(.ahbram1 .ahbram1.*) } > AHBRAM1
}

__vector_table_value = 0 - (StackBaseISR
    + (DEFINED(ResetStub) ? ResetStub : _start) + 1
    + NMI_Handler + 1
    + HardFault_Handler + 1
    + MemManage_Handler + 1
    + BusFault_Handler + 1
    + UsageFault_Handler + 1);
