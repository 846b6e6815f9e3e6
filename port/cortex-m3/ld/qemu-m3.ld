/* Kernel and port test images under QEMU: one image runs on both mps2-an385
 * and lm3s6965evb (256 KB of flash at 0, 64 KB of RAM at 0x20000000). */
MEMORY
{
    FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 256K
    RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 64K
}
INCLUDE sections.ld
