// Displays of the simulated machine. See display.h.
#include "sim/display.h"

#include "sim/options.h"
#include "sim/sim.h"
#include "velkor_font5x7.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace sim {

// Sizes the text grid by integer division: a 320x240 screen with 6x8 cells has 30 rows of 53
// columns. Pixels start at 0. Each cell's box starts as {0,0,-1,-1}, so a cell that was never
// drawn still counts as inside any fill whose rectangle starts at or above and left of the origin.
Display::Display(const char* name, int width, int height, int cellW, int cellH)
    : name_(name), width_(width), height_(height), cellW_(cellW), cellH_(cellH), rows_(height / cellH),
      cols_(width / cellW), fb_(static_cast<size_t>(width * height), 0),
      text_(static_cast<size_t>(height / cellH), std::string(static_cast<size_t>(width / cellW), ' ')),
      boxes_(static_cast<size_t>(rows_ * cols_), Box{0, 0, -1, -1}) {
    // Registers the display under its own name. A second display with the same name would not be
    // reachable from the control channel, because the registry keeps the first.
    registerModel({name_, "text | line N | pixel X Y | snapshot PATH (PNG)", &Display::command, this});
}

// Pixels outside the screen are dropped without notice. Every caller already holds lock_.
void Display::putPixel(int x, int y, uint32_t rgb) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) fb_[static_cast<size_t>(y * width_ + x)] = rgb;
}

// Shared by publishText on the drawing side and echoThread. rows is a whole copy of the text grid,
// and pending is set on each publish and cleared when the echo thread takes the copy.
struct Display::Echo {
    std::string name;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> rows;
    bool pending = false;
};

// Marks a change only when the character differs, so redrawing the same text never wakes the echo
// thread.
void Display::setCell(int r, int c, char ch) {
    char& cell = text_[static_cast<size_t>(r)][static_cast<size_t>(c)];
    if (cell == ch) return;
    cell = ch;
    textChanged_ = true;
}

// Runs with lock_ held. The first change starts the echo thread. Each later change copies the
// whole grid under the echo's own lock, so the echo thread never reads text_ itself.
void Display::publishText() {
    if (!textChanged_) return;
    textChanged_ = false;
    if (echo_ == nullptr) {
        echo_ = new Echo{name_, {}, {}, {}, false};
        startModelThread(echoThread, echo_);
    }
    {
        std::lock_guard<std::mutex> g(echo_->lock);
        echo_->rows = text_;
        echo_->pending = true;
    }
    echo_->changed.notify_one();
}

// Blanks only the cells whose last drawn glyph box lies wholly inside the inclusive rectangle. A
// glyph at x 10..15 survives a fill of x 0..12, and its character stays in the text.
void Display::clearCells(int x0, int y0, int x1, int y1) {
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < cols_; ++c) {
            const Box& b = boxes_[static_cast<size_t>(r * cols_ + c)];
            if (b.x0 >= x0 && b.x1 <= x1 && b.y0 >= y0 && b.y1 <= y1) setCell(r, c, ' ');
        }
    }
}

// Waits for a change, then sleeps kSettleMs so that a burst of drawing collapses into one report
// built from the latest rows. Only rows that differ from the last report are written to stderr, as
// "[name r] text" with trailing blanks cut. A row that became blank prints as "[name r]".
void Display::echoThread(void* echo) {
    auto* e = static_cast<Echo*>(echo);
    // The terminal may be in raw mode (the console's), where a newline does
    // not return the carriage.
    const char* eol = isatty(STDERR_FILENO) ? "\r\n" : "\n";
    std::vector<std::string> shown;
    for (;;) {
        {
            std::unique_lock<std::mutex> g(e->lock);
            e->changed.wait(g, [e] { return e->pending; });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
        std::vector<std::string> now;
        {
            std::lock_guard<std::mutex> g(e->lock);
            e->pending = false;
            now = e->rows;
        }
        // On the first pass shown is empty; padding it with blank rows as wide as the grid means
        // rows that start blank are not reported.
        shown.resize(now.size(), std::string(now.empty() ? 0 : now[0].size(), ' '));
        std::string out;
        for (size_t r = 0; r < now.size(); ++r) {
            if (now[r] == shown[r]) continue;
            const size_t end = now[r].find_last_not_of(' ');
            out += "[" + e->name + " " + std::to_string(r) + "]" +
                   (end == std::string::npos ? "" : " " + printable(now[r].substr(0, end + 1))) + eol;
        }
        shown = now;
        // Retries on EINTR and stops on any other failure or a zero-byte write.
        for (size_t off = 0; off < out.size();) {
            const ssize_t n = write(STDERR_FILENO, out.data() + off, out.size() - off);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // stderr closed: the rows are still read through the control channel
            off += static_cast<size_t>(n);
        }
    }
}

// Pixels are clamped to the screen, but clearCells gets the unclamped corners. CpuSection comes
// before lock_ so that no simulated interrupt preempts a task while it holds lock_.
void Display::fill(int x0, int y0, int x1, int y1, uint32_t rgb) {
    CpuSection cpu;
    std::lock_guard<std::mutex> g(lock_);
    for (int y = std::max(0, y0); y <= std::min(height_ - 1, y1); ++y)
        for (int x = std::max(0, x0); x <= std::min(width_ - 1, x1); ++x) putPixel(x, y, rgb);
    clearCells(x0, y0, x1, y1);
    publishText();
}

void Display::pixel(int x, int y, uint32_t rgb) {
    CpuSection cpu;
    std::lock_guard<std::mutex> g(lock_);
    putPixel(x, y, rgb);
}

// Also blanks every cell of the text, including cells never drawn.
void Display::clear(uint32_t rgb) { fill(0, 0, width_ - 1, height_ - 1, rgb); }

// Each glyph is drawn in the caller's cellW x cellH box, which may differ from the grid's own cell
// size. The grid cell is chosen by the glyph's top-left corner: with 6x8 grid cells, a glyph at
// x=13, y=17 lands in row 2, column 2. Glyphs with a negative corner or beyond the grid draw
// pixels only. Returns the x just past the last glyph, so calls can be chained.
int Display::text(int x, int y, const char* s, size_t n, uint32_t fg, uint32_t bg, int cellW, int cellH) {
    CpuSection cpu;
    std::lock_guard<std::mutex> g(lock_);
    for (size_t i = 0; i < n; ++i, x += cellW) {
        for (int py = 0; py < cellH; ++py)
            for (int px = 0; px < cellW; ++px) putPixel(x + px, y + py, Font5x7Lit(s[i], cellW, cellH, px, py) ? fg : bg);
        const int r = y / cellH_;
        const int c = x / cellW_;
        if (x >= 0 && y >= 0 && r < rows_ && c < cols_) {
            setCell(r, c, s[i]);
            boxes_[static_cast<size_t>(r * cols_ + c)] = Box{x, y, x + cellW - 1, y + cellH - 1};
        }
    }
    publishText();
    return x;
}

// Model side: takes no CpuSection and returns a copy.
std::vector<std::string> Display::lines() {
    std::lock_guard<std::mutex> g(lock_);
    return text_;
}

// Returns 0 for any point off the screen.
uint32_t Display::pixelAt(int x, int y) {
    std::lock_guard<std::mutex> g(lock_);
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return fb_[static_cast<size_t>(y * width_ + x)];
}

// Copies the framebuffer under the lock and writes the PNG outside it, so file I/O never holds up
// drawing.
bool Display::snapshot(const std::string& path) {
    std::vector<uint32_t> copy;
    {
        std::lock_guard<std::mutex> g(lock_);
        copy = fb_;
    }
    return writePng(path, width_, height_, copy);
}

// Numbers are checked against the screen's ranges with parseWhole. A pixel is answered as a quoted
// six-digit hex string, so 0xFF8000 gives "ff8000".
bool Display::command(void* self, const std::vector<std::string>& args, std::string& reply) {
    auto* d = static_cast<Display*>(self);
    if (args.size() == 1 && args[0] == "text") {
        reply = "[";
        const auto l = d->lines();
        for (size_t i = 0; i < l.size(); ++i) reply += (i ? "," : "") + jsonString(l[i]);
        reply += "]";
        return true;
    }
    long a = 0, b = 0;
    if (args.size() == 2 && args[0] == "line") {
        if (!parseWhole(args[1], 0, d->rows_ - 1, a)) {
            reply = "no line " + args[1] + ": the lines are 0 to " + std::to_string(d->rows_ - 1);
            return false;
        }
        reply = jsonString(d->lines()[static_cast<size_t>(a)]);
        return true;
    }
    if (args.size() == 3 && args[0] == "pixel") {
        if (!parseWhole(args[1], 0, d->width_ - 1, a) || !parseWhole(args[2], 0, d->height_ - 1, b)) {
            reply = "no pixel " + args[1] + " " + args[2] + " on the " + std::to_string(d->width_) + "x" +
                    std::to_string(d->height_) + " screen";
            return false;
        }
        char buf[16];
        std::snprintf(buf, sizeof buf, "\"%06x\"", d->pixelAt(static_cast<int>(a), static_cast<int>(b)));
        reply = buf;
        return true;
    }
    if (args.size() == 2 && args[0] == "snapshot") {
        if (d->snapshot(args[1])) return true;
        reply = "cannot write " + args[1];
        return false;
    }
    reply = "usage: " + std::string(d->name_) + " text | line N | pixel X Y | snapshot PATH";
    return false;
}

} // namespace sim
