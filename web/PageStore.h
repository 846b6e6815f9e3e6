/* The page store of a web server build: the FAT volume on the SD card or the
 * read-only page image. One store is linked into each build; the request
 * processing and the SSI include directive reach it only through these calls.
 *
 * PageOpen refuses every name that PageNameSafe refuses, opens the file for
 * reading from its first byte and returns null when it does not open (no such
 * file, or no free open-file entry). PageRead returns the number of bytes
 * read, 0 at the end of the file or on a read error. Every file that opened is
 * given back with PageClose.
 */
#ifndef PAGE_STORE_H
#define PAGE_STORE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PageFile PageFile; /* defined by the store */

/* Makes the store ready before the server listens. The page image is always
 * ready. The FAT store registers and mounts the server's own volume for drive
 * "0", retrying every 10 s while the card is missing or unreadable; it
 * returns only once the volume is mounted. */
void PageStoreStart(void);

PageFile *PageOpen(const char *name);
int PageRead(PageFile *file, char *buf, int count);
void PageClose(PageFile *file);

/* The name the store itself gives the open file, for what its name marks
 * (an SSI page): the FAT store also opens a file by its 8.3 alias, and gives
 * back its long name; the page image gives back the name it was opened by.
 * The text stays valid until the next call. */
const char *PageFileName(PageFile *file, const char *openedBy);

/* Non-zero when the store matches names without regard to letter case (FAT),
 * so that name marks must be compared the same way. */
int PageNamesCaseless(void);

#ifdef __cplusplus
}
#endif

#endif
