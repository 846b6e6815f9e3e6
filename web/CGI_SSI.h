/* The web server's engine: CGI and POST handler registries, the parameter
 * parser, the SSI variable and updater tables and the SSI page expander.
 *
 * Everything here runs in the one server task, one request at a time, so the
 * tables need no lock; only the registry messages take the console lock. No
 * memory is allocated: names and values of a parsed query or body point into
 * the request text, which is cut and URL-decoded in place.
 *
 * Limits: 8 CGI and 8 POST handlers, 10 name/value pairs per request, 48 SSI
 * variables with names and values of at most 31 characters, 16 updaters.
 * SSIexpand never writes more than the size it is given, the terminating zero
 * included; a page whose expansion would not fit is cut at that size.
 */
#ifndef CGI_SSI_H
#define CGI_SSI_H

#ifdef __cplusplus
extern "C" {
#endif

#define CGI_MAX_HANDLERS 8
#define CGI_MAX_PARAMS 10
#define SSI_MAX_VARS 48
#define SSI_MAX_UPDATERS 16
#define SSI_TEXT_SIZE 32 /* name and value storage, terminator included */

/* A CGI or POST handler: pair count, names, values (a value is null for a
 * pair without "="). Returns the path of the page to send, or null when it
 * does not handle the request. */
typedef const char *(*CGIhandler)(int nParams, char *param[], char *value[]);

typedef struct HandlerSpec {
    const char *Path;   /* not copied: owned by the registrant */
    CGIhandler Handler;
} HandlerSpec;

/* A function variable: writes its text at out, never more than room
 * characters including the terminating zero (room >= 1), and returns the
 * position of that terminator. */
typedef char *(*SSIvarFct)(char *out, int room);

typedef struct SSIvar {
    char Name[SSI_TEXT_SIZE];  /* empty: free slot */
    char Value[SSI_TEXT_SIZE];
    SSIvarFct Fct;             /* non-null: a function variable, run by exec */
} SSIvar;

typedef void (*SSIupdater)(void);

extern HandlerSpec g_CGIspec[CGI_MAX_HANDLERS];
extern int g_nCGIspec;
extern HandlerSpec g_POSTspec[CGI_MAX_HANDLERS];
extern int g_nPOSTspec;
extern char *g_CGIparam[CGI_MAX_PARAMS];
extern char *g_CGIvalue[CGI_MAX_PARAMS];
extern SSIvar g_MyVars[SSI_MAX_VARS];
extern SSIupdater g_SSIupdateFct[SSI_MAX_UPDATERS];
extern int g_nSSIupd;

/* Empties every table, defines "WebPageRTOS" and "UP_TIME", then calls the
 * application hooks CGIinit, POSTinit and SSIinit in that order. */
int WebServerInit(void);

/* Index of the new entry, or -1 when the table is full. */
int CGInewHandler(const char *path, CGIhandler handler);
int POSTnewHandler(const char *path, CGIhandler handler);

/* GET dispatch: path is the writable request path, "?" and query included.
 * Returns the page to send or null (then the path is as it was, apart from
 * a query that was parsed). */
const char *CGIprocess(char *path);
/* POST dispatch: rest is the writable text after the blank that ends the
 * request path (rest of the request line, header lines, body). */
const char *POSTprocess(const char *path, char *rest);

/* 0, or -1 when the table is full or the name is empty or longer than 31
 * characters. A value longer than 31 characters is cut. */
int SSInewVar(const char *name, const char *value, SSIvarFct fct);
/* The writable value of the named variable ("$name" and "${name}" too), or
 * null. */
char *SSIgetVar(const char *name);
int SSInewUpdate(SSIupdater fct);
/* Refreshes "UP_TIME" and runs the updaters in registration order. */
int SSIvarUpdate(void);
/* Expands page into out, writing at most size characters (terminator
 * included). Returns the length written, the terminator not counted. */
int SSIexpand(char *out, int size, const char *page);

/* Whether a page name is one the server may open: a leading "/" and no "..",
 * "\", ":" or control byte. Every page store refuses other names. */
int PageNameSafe(const char *name);

/* Application hooks (the board's web application). */
void CGIinit(void);
void POSTinit(void);
void SSIinit(void);
char *WebPageRTOS(char *out, int room);

#ifdef __cplusplus
}
#endif

#endif
