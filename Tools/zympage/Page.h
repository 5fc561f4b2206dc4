// Texture pages made from today's images: BMP, PNG, TGA or JPEG files read
// with stb_image, scaled to fit a page of at most 256 x 256 texels (texture
// coordinates are bytes), packed side by side when there are several,
// reduced to 256 colours by a median cut, and written as the 8-bit paletted
// PCX file the model library reads, or as the 8-bit BMP of the same texels
// that the exporter measures a bitmap by.
#ifndef ZYMPAGE_PAGE_H
#define ZYMPAGE_PAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Largest page side, in texels.
const int32_t kPageMaxSide = 256;

// Largest image side accepted, in pixels; bigger images are refused before
// their pixels are decoded.
const int32_t kPageMaxImageSide = 16384;

// Most images one page holds: one texel each.
const size_t kPageMaxImages = (size_t)kPageMaxSide * kPageMaxSide;

// An image as red, green, blue bytes, rows top to bottom.
struct PageImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb; // width x height x 3
};

// Decodes the bytes of a BMP, PNG, TGA or JPEG file. source names it in
// reason. Transparent pixels keep their colour (alpha is dropped). Returns
// true, or false with reason set ("wood.png: not an image that can be read
// (BMP, PNG, TGA or JPEG): it starts with "ZYM "", "...: empty file, not an
// image", "... has no pixels", "... is larger than 16384 pixels a side").
bool pageDecodeImage(const uint8_t *data, size_t size, const std::string &source, PageImage &image,
                     std::string &reason);

// Reads the file and decodes it as pageDecodeImage; a folder gives "NAME: is
// a folder", a file that cannot be read "NAME: " and the system's reason.
bool pageLoadImage(const std::string &path, PageImage &image, std::string &reason);

// The image at width x height (each at least 1), each new pixel the mean of
// the old pixels whose centres fall in it (the nearest old pixel when none
// does, as when enlarging).
PageImage pageScale(const PageImage &image, int32_t width, int32_t height);

// Where an image went on the page: its top left texel and its size there.
struct PagePlace {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// Lays the sizes out on one page of at most kPageMaxSide a side: in rows,
// tallest first (ties in the given order), left to right. When they do not
// fit as they are, every one is scaled by one factor below 1 (each side
// rounded down, at least 1) until they do. places gets one entry per size,
// in the given order; the page is as large as the places reach. Returns the
// factor applied (1 when none was needed), or 0 with no places when there
// are more images than the page has texels (kPageMaxImages).
double pagePack(const std::vector<PagePlace> &sizes, std::vector<PagePlace> &places, int32_t &pageWidth,
                int32_t &pageHeight);

// Packs the images as pagePack does and paints each, scaled to its place,
// onto one canvas of the page's size (black where no image lies). Returns
// the factor pagePack applied; 0, with an empty canvas, for too many images.
double pageCompose(const std::vector<PageImage> &images, std::vector<PagePlace> &places, PageImage &canvas);

// A page of palette indices, rows top to bottom, and its 256 colours.
struct PagePixels {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> index;  // width x height
    uint8_t palette[256][3] = {}; // unused entries black
    int colours = 0;              // entries in use
};

// Reduces the image to at most 256 colours. An image with no more than 256
// distinct colours keeps them exactly, numbered in the order in which they
// first appear (reading order); otherwise a median cut over the distinct
// colours, weighted by their pixel counts, chooses 256, and each pixel takes
// the nearest of them.
void pageQuantise(const PageImage &image, PagePixels &page);

// The page as an 8-bit PCX file (version 5, run-length encoded rows of
// exactly width bytes, the palette after a 12 at the end).
std::vector<uint8_t> pageEncodePcx(const PagePixels &page);

// The page as an uncompressed 8-bit BMP file with its 256-colour table.
std::vector<uint8_t> pageEncodeBmp(const PagePixels &page);

// A file written to its temporary and not yet renamed into place.
struct PagePending {
    std::string path;      // as given
    std::string target;    // the file the path leads to
    std::string temporary; // empty when none is held
    int slot = -1;         // its removal on a signal
};

// The first half of pageWriteFile: the bytes in a temporary beside the file
// that path leads to, removed should a signal end the program. Returns true,
// or false with reason and nothing left.
bool pageWriteTemporary(const std::string &path, const std::vector<uint8_t> &bytes, PagePending &pending,
                        std::string &reason);

// The second half: the temporary takes the file's name, with an old file's
// permission bits. Returns true, or false with reason and the temporary
// removed. Either way the pending file is done with.
bool pageCommit(PagePending &pending, std::string &reason);

// Removes a pending file's temporary; an old file stays as it was.
void pageDiscard(PagePending &pending);

// Writes the bytes as the file path: to a temporary beside the file it leads
// to (path.tmp, or .tmp1 to .tmp99), removed should a signal end the
// program, then renamed over it with an old file's permission bits. Returns
// true, or false with reason ("NAME: system reason") and no temporary left;
// an old file stays as it was.
bool pageWriteFile(const std::string &path, const std::vector<uint8_t> &bytes, std::string &reason);

#endif
