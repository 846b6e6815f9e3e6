// The read-only web file system of the page-image builds over a page image
// of the test's own: files are found by exact name and read in pieces.
#include "lwip/apps/fs.h"
#include "lwip_page_image.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace {
constexpr char kIndex[] = "HTTP/1.0 200 OK\r\nContent-type: text/html\r\n\r\n<html>index</html>";
constexpr char kStyle[] = "HTTP/1.0 200 OK\r\n\r\nbody{}";
constexpr char kIndexName[] = "/index.html";
constexpr char kStyleName[] = "/style.css";

const fsdata_file g_style = {nullptr, reinterpret_cast<const unsigned char*>(kStyleName),
                             reinterpret_cast<const unsigned char*>(kStyle), sizeof kStyle - 1,
                             FS_FILE_FLAGS_HEADER_INCLUDED};
const fsdata_file g_index = {&g_style, reinterpret_cast<const unsigned char*>(kIndexName),
                             reinterpret_cast<const unsigned char*>(kIndex), sizeof kIndex - 1,
                             FS_FILE_FLAGS_HEADER_INCLUDED};
} // namespace

extern "C" const struct fsdata_file* const G_PageImageRoot = &g_index;

TEST(PageImage, OpensByExactNameAndReadsInPieces) {
    for (const auto& [name, text] : {std::pair{kIndexName, kIndex}, std::pair{kStyleName, kStyle}}) {
        fs_file f;
        ASSERT_EQ(fs_open(&f, name), ERR_OK) << name;
        EXPECT_EQ(f.len, static_cast<int>(strlen(text)));
        // The module leaves the read position at the end; readers start over.
        char piece[7];
        EXPECT_EQ(fs_read(&f, piece, sizeof piece), FS_READ_EOF);
        f.index = 0;
        EXPECT_EQ(fs_bytes_left(&f), static_cast<int>(strlen(text)));
        std::string got;
        int n;
        while ((n = fs_read(&f, piece, sizeof piece)) > 0) got.append(piece, static_cast<size_t>(n));
        EXPECT_EQ(n, FS_READ_EOF);
        EXPECT_EQ(got, text);
        EXPECT_EQ(fs_bytes_left(&f), 0);
        fs_close(&f);
    }
}

TEST(PageImage, UnknownNamesDoNotOpen) {
    fs_file f;
    EXPECT_EQ(fs_open(&f, "/missing.html"), ERR_VAL);
    EXPECT_EQ(fs_open(&f, "/INDEX.HTML"), ERR_VAL);
    EXPECT_EQ(fs_open(&f, "index.html"), ERR_VAL);
    EXPECT_EQ(fs_open(&f, nullptr), ERR_ARG);
}
