/* The web application of the STM3220G-EVAL board: the handlers, updaters and
 * variables that WebServerInit registers through the hooks CGIinit, POSTinit
 * and SSIinit (CGI_SSI.h), and the task table of "WebPageRTOS".
 *
 *   "/leds.cgi" (GET, fields "led")    LEDS_CGI_Handler -> "/LED.shtml"
 *   "/lcd.cgi"  (POST, "line0".."line9") LCD_POST_Handler -> "/LCD.shtml"
 *   "/rtc.cgi"  (POST, "yr" "mth" "day" "hrs" "min" "sec") RTC_POST_Handler
 *                                       -> "/RTC.shtml"
 *
 * SSIinit defines the board's 38 variables, starts the real-time clock from
 * the LSI (the time itself is kept) and registers SwitchUpdate and RTCupdate,
 * which refresh "SW0".."SW7" and "DATE_LOCAL" before every SSI page.
 *
 * The LED form stops and restarts the blinker of the fourth LED (board index
 * 3): native builds suspend and resume the task "LED 3"; CMSIS-RTOS builds
 * (OS_CMSIS_RTOS) write G_TaskLed3off, which the blinker reads every period.
 * The build's OS_DEMO number is shown as the variable "OS_DEMO".
 *
 * Everything runs in the server task; LCD and clock calls take no lock.
 */
#ifndef WEB_APP_STM3220G_H
#define WEB_APP_STM3220G_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(OS_CMSIS_RTOS) && OS_CMSIS_RTOS
extern int G_TaskLed3off; /* 0: blink; non-zero: the blinker does not toggle */
#endif

const char *LEDS_CGI_Handler(int nParams, char *param[], char *value[]);
const char *LCD_POST_Handler(int nParams, char *param[], char *value[]);
const char *RTC_POST_Handler(int nParams, char *param[], char *value[]);

void SwitchUpdate(void);
void RTCupdate(void);

/* Day of the week, 1 = Sunday to 7 = Saturday, of the date with the full
 * year (2000 + the clock's year byte), month and day of month. */
int RTCweekDay(int year, int month, int day);

#ifdef __cplusplus
}
#endif

#endif
