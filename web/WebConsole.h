/* The console lock of the web server: the kernel mutex G_OSmutex, taken
 * without a time-out around every group of lines the server prints, through
 * the native services or, in CMSIS-RTOS builds (OS_CMSIS_RTOS), through the
 * CMSIS-RTOS mutex calls. */
#ifndef WEB_CONSOLE_H
#define WEB_CONSOLE_H

#ifdef __cplusplus
extern "C" {
#endif

void WEBconsoleLock(void);
void WEBconsoleUnlock(void);

#ifdef __cplusplus
}
#endif

#endif
