/* Where lwIP's read-only web file system finds its files (page-image builds).
 *
 * The page image linked into a ROM firmware defines G_PageImageRoot, its
 * first file record; the records are chained through their next field and
 * the last one has next NULL. Each record names one file ("/index.html") and
 * holds its bytes, HTTP status line and headers included. fs_open searches
 * the chain by exact name.
 *
 * A page image written in C++ includes "lwip/apps/fs.h" and this header so
 * that the definition gets C linkage.
 */
#ifndef VELKOR_LWIP_PAGE_IMAGE_H
#define VELKOR_LWIP_PAGE_IMAGE_H

#include "lwip/apps/fs.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const struct fsdata_file *const G_PageImageRoot;

#ifdef __cplusplus
}
#endif

#define FS_ROOT G_PageImageRoot

#endif
