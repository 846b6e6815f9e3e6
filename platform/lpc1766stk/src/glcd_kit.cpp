// The LCD kit's windows, text and panel commands over a panel backend. Used
// by both builds. See drv_glcd.h.
#include "drv_glcd.h"

#include "glcd_panel.h"

#include <cstdarg>
#include <cstdio>

// Each character cell is 6 by 12 pixels, so a full 132-pixel window holds 22 columns and 11 text
// rows; putText reads only H_Size and V_Size, and the font streams stay null.
FontType_t Terminal_9_12_6 = {6, 12, 0x20, 0x5F, nullptr, nullptr};

namespace {

// All kit calls share this one state: the text window in inclusive pixels, the text position in
// characters, and a separate column/page range with its memory-write cursor for GLCD_SendCmd.
struct Kit {
    pFontType_t font = &Terminal_9_12_6;
    uint32_t fg = DEF_FONT_COLOUR, bg = DEF_BACKGND_COLOUR;
    int x0 = 0, y0 = 0, x1 = GLCD_HORIZONTAL_SIZE - 1, y1 = GLCD_VERTICAL_SIZE - 1;
    int tx = 0, ty = 0;  // text position in characters inside the window
    int c0 = 0, c1 = GLCD_HORIZONTAL_SIZE - 1, p0 = 0, p1 = GLCD_VERTICAL_SIZE - 1;
    int cx = 0, cy = 0;  // memory-write position
};
Kit g_kit;

int clampX(Int32U v) { return v >= GLCD_HORIZONTAL_SIZE ? GLCD_HORIZONTAL_SIZE - 1 : static_cast<int>(v); }
int clampY(Int32U v) { return v >= GLCD_VERTICAL_SIZE ? GLCD_VERTICAL_SIZE - 1 : static_cast<int>(v); }

void putText(char c) {
    Kit& k = g_kit;
    const int w = static_cast<int>(k.font->H_Size), h = static_cast<int>(k.font->V_Size);
    switch (c) {
    case '\f':
        glcdPanelFill(k.x0, k.y0, k.x1, k.y1, k.bg);
        k.tx = k.ty = 0;
        return;
    case '\r': k.tx = 0; return;
    case '\n':
        k.tx = 0;
        ++k.ty;
        return;
    default: break;
    }
    int x = k.x0 + k.tx * w;
    // With x0 0, x1 131 and w 6, column 21 gives x 126, which ends on pixel 131 and still fits;
    // column 22 would end on 137, so the character moves to column 0 of the next row.
    if (x + w - 1 > k.x1) {
        k.tx = 0;
        ++k.ty;
        x = k.x0;
    }
    const int y = k.y0 + k.ty * h;
    // A character below the window is dropped without advancing tx.
    if (y + h - 1 > k.y1 + 1) return;  // the last cell may reach one row past a 13-row window
    glcdPanelChar(x, y, c, w, h, k.fg, k.bg);
    ++k.tx;
}

} // namespace

extern "C" {

GLCD_ISTAT GLCD_PowerUpInit(pInt8U) {
    if (!glcdPanelInit()) return GLCD_ID_ERROR;
    // Resets every field, so the font, colours, window and both positions are at their defaults
    // after each power-up.
    g_kit = Kit{};
    glcdPanelFill(0, 0, GLCD_HORIZONTAL_SIZE - 1, GLCD_VERTICAL_SIZE - 1, DEF_BACKGND_COLOUR);
    return GLCD_OK;
}

void GLCD_Backlight(Int8U level) { glcdPanelBacklight(level); }
void Dly100us(Int32U count) { glcdPanelDelay100us(count); }

void GLCD_SetFont(pFontType_t font, LdcPixel_t color, LdcPixel_t background) {
    // A null font falls back to the default font; masking keeps 12-bit colours, so 0x1ABC becomes
    // 0xABC.
    g_kit.font = font ? font : &Terminal_9_12_6;
    g_kit.fg = color & 0xFFFu;
    g_kit.bg = background & 0xFFFu;
}

void GLCD_SetWindow(Int32U xLeft, Int32U yUp, Int32U xRight, Int32U yDown) {
    g_kit.x0 = clampX(xLeft);
    g_kit.y0 = clampY(yUp);
    g_kit.x1 = clampX(xRight);
    g_kit.y1 = clampY(yDown);
}

void GLCD_TextSetPos(Int32U x, Int32U y) {
    g_kit.tx = static_cast<int>(x);
    g_kit.ty = static_cast<int>(y);
}

void GLCD_print(const char* fmt, ...) {
    char text[160];
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf returns the full formatted length, so the loop also stops at 159 characters:
    // longer text is cut off, and a negative result draws nothing.
    const int n = std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    for (int i = 0; i < n && i < static_cast<int>(sizeof text) - 1; ++i) putText(text[i]);
}

GLCD_STATUS GLCD_SendCmd(GLCD_SendCmd_t cmd, pInt8U pData, Int32U size) {
    Kit& k = g_kit;
    switch (cmd) {
    case CASET:
        k.c0 = clampX(pData[0]);
        // With a single address byte, start and end are the same.
        k.c1 = size >= 2 ? clampX(pData[1]) : k.c0;
        // CASET and PASET both move the write cursor to the top-left corner of the current range.
        k.cx = k.c0;
        k.cy = k.p0;
        return GLCD_CMD_OK;
    case PASET:
        k.p0 = clampY(pData[0]);
        k.p1 = size >= 2 ? clampY(pData[1]) : k.p0;
        k.cx = k.c0;
        k.cy = k.p0;
        return GLCD_CMD_OK;
    case RAMWR:
        // Each pixel takes two bytes, and a trailing odd byte is ignored; for example, bytes 0x34
        // and 0x0F give 0x0F34, masked to 0xF34.
        for (Int32U i = 0; i + 2 <= size; i += 2) {
            const uint32_t color = (pData[i] | (static_cast<uint32_t>(pData[i + 1]) << 8)) & 0xFFFu;
            glcdPanelPixel(k.cx, k.cy, color);
            // For columns 10 to 11 and pages 5 to 6, pixels land at (10,5), (11,5), (10,6) and
            // (11,6), then start again at (10,5).
            if (++k.cx > k.c1) {
                k.cx = k.c0;
                if (++k.cy > k.p1) k.cy = k.p0;
            }
        }
        return GLCD_CMD_OK;
    }
    return GLCD_CMD_ERROR;
}

} // extern "C"
