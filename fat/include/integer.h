/* Integer types of the FAT file-system interface.
 *
 * The names are those the FatFs interface is written in. BYTE, WORD and
 * WCHAR are exact widths; DWORD is an unsigned long, as the interface
 * declares it, so it is 32 bits on the target and 64 bits on an LP64 host:
 * the module never relies on its width for on-disk layout. */
#ifndef VELKOR_FAT_INTEGER_H
#define VELKOR_FAT_INTEGER_H

typedef int             INT;
typedef unsigned int    UINT;

typedef char            CHAR;
typedef unsigned char   UCHAR;
typedef unsigned char   BYTE;

typedef short           SHORT;
typedef unsigned short  USHORT;
typedef unsigned short  WORD;
typedef unsigned short  WCHAR;

typedef long            LONG;
typedef unsigned long   ULONG;
typedef unsigned long   DWORD;

#endif
