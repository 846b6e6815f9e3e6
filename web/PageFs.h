/* The page image's file interface as the server uses it: open by name into
 * one of 10 open-file entries, read, close. It keeps the calling form of the
 * older lwIP web file-system module over the module of the lwIP in use:
 *
 *   fs_open  returns the file or null (no such name, or all 10 entries in
 *            use); like that module it leaves the read position (field
 *            index) at the end of the data, so readers set it to 0 first;
 *   fs_read  copies up to count bytes, -1 when the position is at the end;
 *   fs_close gives the entry back.
 *
 * The names live in namespace webfs, beside lwIP's own fs_open.
 */
#ifndef PAGE_FS_H
#define PAGE_FS_H

#include "lwip/apps/fs.h"

#define WEBFS_FILES 10

namespace webfs {

struct fs_file *fs_open(const char *name);
int fs_read(struct fs_file *file, char *buffer, int count);
void fs_close(struct fs_file *file);
int fs_in_use();  // entries taken now

} // namespace webfs

#endif
