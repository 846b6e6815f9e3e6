// LPC1766-STK colour LCD kit (132x132 pixels, 12-bit colour 0xRGB) with the
// kit's calls.
//
// Text goes into a window: GLCD_SetWindow selects the pixel rectangle,
// GLCD_TextSetPos the character position inside it, and GLCD_print formats
// like printf and draws with the current font and colours. In the text a
// form feed '\f' fills the window with the background colour and homes the
// position, '\r' returns to the window's first column and '\n' starts the
// next text row; text that would pass the window's right edge continues on
// the next row, and text below its bottom edge is dropped.
//
// GLCD_SendCmd gives direct access to the panel: CASET and PASET set the
// column and page (row) range (one address byte: start = end; two: start and
// end), RAMWR writes pixels of two bytes each (the 12-bit colour, low byte
// first) into that range, column by column, then page by page.
#ifndef DRV_GLCD_H
#define DRV_GLCD_H

#include <stdint.h>

extern "C" {

typedef uint8_t Int8U;
typedef uint32_t Int32U;
typedef uint8_t* pInt8U;
typedef uint32_t LdcPixel_t;

typedef struct {
    Int32U H_Size;  // character cell width in pixels
    Int32U V_Size;  // character cell height in pixels
    Int32U CharacterOffset;
    Int32U CharactersNuber;
    const uint8_t* pFontStream;  // unused: the project's font is drawn into the cell
    const uint8_t* pFontDesc;
} FontType_t, *pFontType_t;

extern FontType_t Terminal_9_12_6;

typedef enum { GLCD_OK = 0, GLCD_ID_ERROR, GLCD_UNSUPPORTED } GLCD_ISTAT;
typedef enum { GLCD_CMD_OK = 0, GLCD_CMD_ERROR } GLCD_STATUS;

// Kit command indices (the panel's column, page and memory-write commands).
typedef enum { CASET = 8, PASET = 9, RAMWR = 10 } GLCD_SendCmd_t;

#define GLCD_HORIZONTAL_SIZE 132
#define GLCD_VERTICAL_SIZE 132
#define DEF_FONT_COLOUR 0x000
#define DEF_BACKGND_COLOUR 0xFFF

GLCD_ISTAT GLCD_PowerUpInit(pInt8U pInitData);
void GLCD_Backlight(Int8U level);
void Dly100us(Int32U count);
void GLCD_SetFont(pFontType_t font, LdcPixel_t color, LdcPixel_t background);
void GLCD_SetWindow(Int32U xLeft, Int32U yUp, Int32U xRight, Int32U yDown);
void GLCD_TextSetPos(Int32U x, Int32U y);
void GLCD_print(const char* fmt, ...);
GLCD_STATUS GLCD_SendCmd(GLCD_SendCmd_t cmd, pInt8U pData, Int32U size);

} // extern "C"

#endif
