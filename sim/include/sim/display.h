// A display of the simulated machine: a pixel framebuffer (kept as 24-bit
// RGB whatever the panel's own format) and a grid of the text drawn into it,
// so that tests read text lines instead of recognising pixels. Text drawn at
// pixel (x, y) lands in cell (y / cellH, x / cellW); a fill clears the
// characters whose drawn box it covers completely. Program-side calls take the display's lock inside a
// CpuSection; model-side reads take it plainly.
//
// What a user would read on the board reaches the terminal too: a thread of
// the display's own prints the text rows that changed on stderr, "[NAME ROW]
// text" (row from 0, trailing blanks dropped, the text as sim::printable
// writes it: one row a line, whatever was drawn), once a redraw has settled for
// kSettleMs. It is the only one that waits on stderr, so a reader that
// stops reading holds up neither the program nor the other models.
#ifndef SIM_DISPLAY_H
#define SIM_DISPLAY_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

class Display {
public:
    Display(const char* name, int width, int height, int cellW, int cellH);
    const char* name() const { return name_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // ---- program side ----
    void fill(int x0, int y0, int x1, int y1, uint32_t rgb);  // inclusive corners, clipped
    void pixel(int x, int y, uint32_t rgb);
    // Draws text with the 5x7 font scaled into cells of cellW x cellH pixels
    // whose top-left corner of the first is (x, y); returns the x after it.
    int text(int x, int y, const char* s, size_t n, uint32_t fg, uint32_t bg, int cellW, int cellH);
    void clear(uint32_t rgb);

    // ---- model side ----
    std::vector<std::string> lines();
    uint32_t pixelAt(int x, int y);
    bool snapshot(const std::string& path);  // PNG

    // Control commands: "<name> text", "<name> line N", "<name> snapshot PATH",
    // "<name> pixel X Y".
    static bool command(void* self, const std::vector<std::string>& args, std::string& reply);

    // A screen is redrawn in several calls (clear, then line by line): one
    // picture is printed, not every step, and a value that changes a few times
    // a second still reads as it changes.
    static constexpr int kSettleMs = 50;

private:
    void putPixel(int x, int y, uint32_t rgb);
    void clearCells(int x0, int y0, int x1, int y1);
    void setCell(int r, int c, char ch);  // lock held
    void publishText();                    // lock held
    struct Echo;
    static void echoThread(void* echo);

    const char* name_;
    int width_, height_, cellW_, cellH_, rows_, cols_;
    std::mutex lock_;
    std::vector<uint32_t> fb_;
    std::vector<std::string> text_;
    struct Box {
        int x0, y0, x1, y1;  // where the character of a cell was drawn
    };
    std::vector<Box> boxes_;
    bool textChanged_ = false;
    // Made at the first change and never freed: its thread still waits on it
    // while the program's exit destroys the display.
    Echo* echo_ = nullptr;
};

// Writes an 8-bit RGB PNG; false if the file cannot be written or the
// pixels do not fill width x height. Pixels are 0xRRGGBB.
bool writePng(const std::string& path, int width, int height, const std::vector<uint32_t>& rgb);

} // namespace sim

#endif
