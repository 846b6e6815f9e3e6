/* STM32F207IG (STM3220G-EVAL): 1 MB of flash at 0x08000000, which is also
 * the boot address, and 128 KB of SRAM (SRAM1 and SRAM2, contiguous). */
MEMORY
{
    FLASH (rx)  : ORIGIN = 0x08000000, LENGTH = 1024K
    RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 128K
}
INCLUDE sections.ld
