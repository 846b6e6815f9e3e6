/* Reading the header of an HTTP request, shared by the request reader (how
 * much to read) and the POST dispatch (where the body is), so that both frame
 * a request the same way.
 *
 * The text starts inside the request line (the whole request, or the part
 * after the request path): its first line is never a header line. The header
 * ends at the first later line that holds nothing but blanks, tabs and a
 * carriage return. "Content-Length:" counts only at the start of a header line
 * and in any letter case; its value is a decimal number of at most 9 digits,
 * optionally after blanks and followed only by blanks up to the line end.
 */
#ifndef HTTP_HEAD_H
#define HTTP_HEAD_H

#include <stddef.h>

#define HTTP_NO_LENGTH (-1L)  /* no Content-Length header */
#define HTTP_BAD_LENGTH (-2L) /* a Content-Length header that is no length */

typedef struct HttpHead {
    const char *bodyStart; /* first character after the blank line; null: header not complete */
    long length;           /* declared body length, HTTP_NO_LENGTH or HTTP_BAD_LENGTH */
} HttpHead;

/* Scans text[0, len). Returns the head; bodyStart is null while the blank
 * line that ends the header has not arrived. */
HttpHead HTTPscanHead(const char *text, size_t len);

#endif
