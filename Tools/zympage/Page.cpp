// Texture pages: image decoding, scaling, packing, the median cut and the
// PCX and BMP encoders.
#include "Page.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "stb_image.h"

#include "InputFile.h"
#include "Interrupt.h"
#include "SafeWrite.h"
#include "platform.h"

// Checks run from cheap to costly: the size, then the header, and only then the full decode, so an
// image over the side limit is refused before its pixels are allocated. The image is assigned only
// after a successful decode, so each failure leaves it as it was and puts a line starting with
// source in reason.
bool pageDecodeImage(const uint8_t *data, size_t size, const std::string &source, PageImage &image,
                     std::string &reason)
{
    if (size == 0) {
        reason = source + ": empty file, not an image";
        return false;
    }
    // The decoder takes the length as an int, so a larger size would not survive the casts below.
    if (size > (size_t)0x7fffffff) {
        reason = source + ": the file is too large to be an image read here";
        return false;
    }
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(data, (int)size, &w, &h, &n)) {
        // What the bytes are says more than the decoder's "unknown image type".
        InputHead head;
        head.length = std::min(size, sizeof head.bytes);
        memcpy(head.bytes, data, head.length);
        char shown[32];
        inputQuote(&head, shown, sizeof shown);
        reason = source + ": not an image that can be read (BMP, PNG, TGA or JPEG): it starts with " + shown;
        return false;
    }
    if (w <= 0 || h <= 0) {
        reason = source + ": the image has no pixels";
        return false;
    }
    if (w > kPageMaxImageSide || h > kPageMaxImageSide) {
        reason = source + ": the image is " + std::to_string(w) + " x " + std::to_string(h) +
                 " pixels, larger than " + std::to_string(kPageMaxImageSide) + " a side";
        return false;
    }
    // The last argument asks for three channels whatever the file holds, which is why the buffer
    // is exactly w * h * 3 bytes; n still receives the file's own channel count and is not used.
    unsigned char *pixels = stbi_load_from_memory(data, (int)size, &w, &h, &n, 3);
    if (!pixels) {
        reason = source + ": the image cannot be decoded (" + stbi_failure_reason() + ")";
        return false;
    }
    image.width = w;
    image.height = h;
    image.rgb.assign(pixels, pixels + (size_t)w * h * 3);
    stbi_image_free(pixels);
    return true;
}

// Reads the whole file into memory and hands it to pageDecodeImage with the path as its source. An
// empty file is not caught here: it arrives there with size 0 and gets its message there.
bool pageLoadImage(const std::string &path, PageImage &image, std::string &reason)
{
    // A folder opens on some systems and fails only at its first read.
    if (platformIsFolder(path.c_str())) {
        reason = path + ": is a folder";
        return false;
    }
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        reason = path + ": " + strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    // errno is taken before fclose, which may change it. A zero from fread means either the end or
    // an error, and only ferror tells them apart.
    int failed = ferror(f) ? errno : 0;
    fclose(f);
    if (failed) {
        reason = path + ": " + strerror(failed);
        return false;
    }
    return pageDecodeImage(bytes.data(), bytes.size(), path, image, reason);
}

// Every new texel is the mean of a rectangle of old ones, channel by channel. Both sides must be
// above zero in the image and in the request, since they are divisors and the clamps below need at
// least one old row and column.
PageImage pageScale(const PageImage &image, int32_t width, int32_t height)
{
    PageImage out;
    out.width = width;
    out.height = height;
    out.rgb.assign((size_t)width * height * 3, 0);
    for (int32_t y = 0; y < height; ++y) {
        // Old rows whose centres lie in [y, y + 1) of the new grid.
        int64_t y0 = ((int64_t)y * image.height + height / 2) / height;
        // The end of one row's range is computed like the start of the next, so shrinking uses
        // each old row once: 5 rows to 2 gives rows 0 to 2, then 3 to 4.
        int64_t y1 = ((int64_t)(y + 1) * image.height + height / 2) / height;
        // When enlarging, a range can come out empty; it then takes one row, which also keeps the
        // divisor n above zero.
        if (y1 <= y0) y1 = y0 + 1;
        // Rounding can put the start past the last old row. Enlarging 1 row to 3, y = 2 gives y0 =
        // (2 + 1) / 3 = 1, which is pulled back to row 0.
        if (y0 >= image.height) y0 = image.height - 1, y1 = image.height;
        for (int32_t x = 0; x < width; ++x) {
            int64_t x0 = ((int64_t)x * image.width + width / 2) / width;
            int64_t x1 = ((int64_t)(x + 1) * image.width + width / 2) / width;
            if (x1 <= x0) x1 = x0 + 1;
            if (x0 >= image.width) x0 = image.width - 1, x1 = image.width;
            uint64_t sum[3] = {0, 0, 0};
            for (int64_t sy = y0; sy < y1; ++sy)
                for (int64_t sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 3; ++c) sum[c] += image.rgb[((size_t)sy * image.width + sx) * 3 + c];
            uint64_t n = (uint64_t)(y1 - y0) * (x1 - x0);
            // Adding n / 2 rounds to the nearest value: texels 1 and 2 give (3 + 1) / 2 = 2.
            for (int c = 0; c < 3; ++c) out.rgb[((size_t)y * width + x) * 3 + c] = (uint8_t)((sum[c] + n / 2) / n);
        }
    }
    return out;
}

// Rows, tallest first; false when they pass the page.
static bool layOut(const std::vector<PagePlace> &sizes, std::vector<PagePlace> &places, int32_t &pageWidth,
                   int32_t &pageHeight)
{
    // Sorting indices instead of the sizes keeps places[i] belonging to sizes[i]. Heights 10, 30,
    // 20 are placed in the order 1, 2, 0, and the stable sort leaves equal heights in input order,
    // so the same input gives the same page.
    std::vector<size_t> order(sizes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return sizes[a].height > sizes[b].height; });
    places = sizes;
    int32_t x = 0, y = 0, rowHeight = 0;
    pageWidth = pageHeight = 0;
    for (size_t i : order) {
        PagePlace &p = places[i];
        // Starting a new row cannot help an image wider than the page, and the row test below
        // would still place it, so it is refused here.
        if (p.width > kPageMaxSide || p.height > kPageMaxSide) return false;
        if (x + p.width > kPageMaxSide) {
            // The row is full: the next one starts below its tallest image. The page size is
            // tracked as the extent really used, so it can be smaller than the limit.
            y += rowHeight;
            x = rowHeight = 0;
        }
        p.x = x;
        p.y = y;
        x += p.width;
        rowHeight = std::max(rowHeight, p.height);
        pageWidth = std::max(pageWidth, x);
        pageHeight = std::max(pageHeight, y + p.height);
        if (pageHeight > kPageMaxSide) return false;
    }
    return true;
}

// Returns the factor applied to the sizes: 1 when they fit as they are (an empty list too, with a
// 0 x 0 page), less when they had to shrink, and 0 when there are too many images. The places come
// back in the order of the sizes.
double pagePack(const std::vector<PagePlace> &sizes, std::vector<PagePlace> &places, int32_t &pageWidth,
                int32_t &pageHeight)
{
    // Sides never shrink below one texel, so the loop further down could not end for a count that
    // overfills the page even then; the count is therefore bounded first.
    if (sizes.size() > kPageMaxImages) {
        places.clear();
        pageWidth = pageHeight = 0;
        return 0;
    }
    if (layOut(sizes, places, pageWidth, pageHeight)) return 1.0;
    // Start from the factor that gives the images the page's area, and shrink
    // until the rows fit.
    double area = 0, longest = 1;
    for (const PagePlace &s : sizes) {
        area += (double)s.width * s.height;
        longest = std::max(longest, (double)std::max(s.width, s.height));
    }
    // Area grows with the square of the factor, hence the root: images with four times the page's
    // area start at 0.5. The last term makes the longest side fit, and 1.0 rules out enlarging.
    double factor = std::min({1.0, std::sqrt((double)kPageMaxSide * kPageMaxSide / area),
                              (double)kPageMaxSide / longest});
    for (;;) {
        // Each try scales the original sizes again, so rounding down does not build up from one
        // try to the next.
        std::vector<PagePlace> scaled = sizes;
        for (PagePlace &s : scaled) {
            s.width = std::max<int32_t>(1, (int32_t)std::floor(s.width * factor));
            s.height = std::max<int32_t>(1, (int32_t)std::floor(s.height * factor));
        }
        if (layOut(scaled, places, pageWidth, pageHeight)) return factor;
        // The result is the first factor in this series that fits, not the largest possible. A
        // side of 100 goes from 50 at 0.5 to 48 at 0.485.
        factor *= 0.97;
    }
}

// Packs the images, then copies each into its place, scaled if needed. Returns pagePack's factor;
// 0 means there is no layout, and the canvas is then emptied.
double pageCompose(const std::vector<PageImage> &images, std::vector<PagePlace> &places, PageImage &canvas)
{
    std::vector<PagePlace> sizes(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        sizes[i].width = images[i].width;
        sizes[i].height = images[i].height;
    }
    int32_t width = 0, height = 0;
    double factor = pagePack(sizes, places, width, height);
    if (factor == 0) {
        canvas = PageImage();
        return 0;
    }
    canvas.width = width;
    canvas.height = height;
    // Texels that no image covers stay black, and pageQuantise later counts that black as a colour
    // of the page.
    canvas.rgb.assign((size_t)width * height * 3, 0);
    for (size_t i = 0; i < images.size(); ++i) {
        const PagePlace &p = places[i];
        PageImage scaled;
        const PageImage *fitted = &images[i];
        // The sizes are compared rather than the factor, because a 1 x 1 image keeps its size at
        // any factor and needs no scaling.
        if (p.width != images[i].width || p.height != images[i].height) {
            scaled = pageScale(images[i], p.width, p.height);
            fitted = &scaled;
        }
        for (int32_t y = 0; y < p.height; ++y)
            memcpy(&canvas.rgb[((size_t)(p.y + y) * width + p.x) * 3], &fitted->rgb[(size_t)y * p.width * 3],
                   (size_t)p.width * 3);
    }
    return factor;
}

namespace {

// One distinct colour and the number of pixels that have it, the weight used by the median cut and
// the averages.
struct Colour {
    uint8_t c[3];
    uint32_t count;
};

// Packs a colour into one number, the first channel highest: 1, 2, 3 becomes 0x010203. Different
// colours give different keys, so it serves both as a map key and as a sort order.
uint32_t key(const uint8_t *p)
{
    return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
}

} // namespace

// Up to 256 distinct colours are kept exactly, in order of first appearance. Beyond that a median
// cut makes the palette and every colour is mapped to its nearest entry. Palette entries past
// page.colours stay black.
void pageQuantise(const PageImage &image, PagePixels &page)
{
    page.width = image.width;
    page.height = image.height;
    size_t n = (size_t)image.width * image.height;
    page.index.assign(n, 0);
    memset(page.palette, 0, sizeof page.palette);
    std::unordered_map<uint32_t, uint32_t> seen; // colour -> its place in colours
    std::vector<Colour> colours;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t *p = &image.rgb[i * 3];
        // The value offered is the place a new colour will take, so the push below must follow
        // directly; for a known colour emplace changes nothing and returns its existing place.
        auto it = seen.emplace(key(p), (uint32_t)colours.size());
        if (it.second) colours.push_back(Colour{{p[0], p[1], p[2]}, 0});
        colours[it.first->second].count++;
    }
    std::unordered_map<uint32_t, uint8_t> entry; // colour -> palette index
    if (colours.size() <= 256) {
        for (size_t k = 0; k < colours.size(); ++k) {
            memcpy(page.palette[k], colours[k].c, 3);
            entry[key(colours[k].c)] = (uint8_t)k;
        }
        page.colours = (int)colours.size();
    } else {
        // Boxes are ranges of the colour list; the box with the widest
        // channel is cut at its weighted median along that channel.
        struct Box {
            size_t begin, end;
        };
        std::vector<Box> boxes{{0, colours.size()}};
        // Returns the largest spread in the box and sets channel to where it occurs; on a tie the
        // earlier channel wins.
        auto widest = [&](const Box &b, int &channel) {
            int best = -1;
            for (int c = 0; c < 3; ++c) {
                int lo = 255, hi = 0;
                for (size_t i = b.begin; i < b.end; ++i) {
                    lo = std::min<int>(lo, colours[i].c[c]);
                    hi = std::max<int>(hi, colours[i].c[c]);
                }
                if (hi - lo > best) best = hi - lo, channel = c;
            }
            return best;
        };
        while (boxes.size() < 256) {
            int bestRange = 0, bestChannel = 0;
            // The box count is no valid index, so it stands for "none found" until a box that can
            // be cut turns up.
            size_t bestBox = boxes.size();
            for (size_t k = 0; k < boxes.size(); ++k) {
                if (boxes[k].end - boxes[k].begin < 2) continue;
                int channel = 0, range = widest(boxes[k], channel);
                if (range > bestRange) bestRange = range, bestChannel = channel, bestBox = k;
            }
            if (bestBox == boxes.size()) break;
            // A copy, because the box's slot is overwritten below before b.end is read for the
            // second half.
            Box b = boxes[bestBox];
            int c = bestChannel;
            // Only this box's range is reordered, so the other boxes stay valid. The places held
            // in seen no longer match after this, which is why entry is keyed by colour. Comparing
            // keys on equal channels leaves no ties, so the result does not depend on how
            // std::sort treats them.
            std::sort(colours.begin() + b.begin, colours.begin() + b.end, [c](const Colour &x, const Colour &y) {
                if (x.c[c] != y.c[c]) return x.c[c] < y.c[c];
                return key(x.c) < key(y.c);
            });
            uint64_t total = 0, run = 0;
            for (size_t i = b.begin; i < b.end; ++i) total += colours[i].count;
            size_t cut = b.begin + 1;
            // Stopping before the last colour leaves at least one on each side. With counts 1, 1,
            // 6 the run never reaches half of 8 in the loop, and the cut falls before the third
            // colour; with 5, 1, 1, 1 it falls after the first.
            for (size_t i = b.begin; i < b.end - 1; ++i) {
                run += colours[i].count;
                cut = i + 1;
                if (2 * run >= total) break;
            }
            boxes[bestBox] = Box{b.begin, cut};
            boxes.push_back(Box{cut, b.end});
        }
        for (size_t k = 0; k < boxes.size(); ++k) {
            uint64_t sum[3] = {0, 0, 0}, count = 0;
            for (size_t i = boxes[k].begin; i < boxes[k].end; ++i) {
                for (int c = 0; c < 3; ++c) sum[c] += (uint64_t)colours[i].c[c] * colours[i].count;
                count += colours[i].count;
            }
            // The mean is weighted by pixels and rounded: 10 on three pixels and 20 on one give
            // (50 + 2) / 4 = 13.
            for (int c = 0; c < 3; ++c) page.palette[k][c] = (uint8_t)((sum[c] + count / 2) / count);
        }
        page.colours = (int)boxes.size();
        // A colour is not tied to its own box, since the average of a neighbouring box can lie
        // closer. Distances are squared, and on a tie the lowest index wins.
        for (const Colour &col : colours) {
            int best = 0;
            long bestDistance = -1;
            for (int k = 0; k < page.colours; ++k) {
                long d = 0;
                for (int c = 0; c < 3; ++c) {
                    long e = (long)col.c[c] - page.palette[k][c];
                    d += e * e;
                }
                if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = k;
            }
            entry[key(col.c)] = (uint8_t)best;
        }
    }
    // Both branches above entered every colour of the image, so this lookup finds each one and
    // never inserts a default.
    for (size_t i = 0; i < n; ++i) page.index[i] = entry[key(&image.rgb[i * 3])];
}

// Stores the low 16 bits, low byte first, as both PCX and BMP want: 0x0102 becomes 02 01. It
// overwrites bytes already in the vector, so at + 1 must lie inside it.
static void put16(std::vector<uint8_t> &out, size_t at, uint32_t v)
{
    out[at] = (uint8_t)v;
    out[at + 1] = (uint8_t)(v >> 8);
}

static void put32(std::vector<uint8_t> &out, size_t at, uint32_t v)
{
    put16(out, at, v & 0xffff);
    put16(out, at + 2, v >> 16);
}

// Builds a 128-byte header, the run-length coded rows and a trailing palette. Header bytes not set
// here stay zero, among them the left and top edges.
std::vector<uint8_t> pageEncodePcx(const PagePixels &page)
{
    std::vector<uint8_t> out(128, 0);
    out[0] = 10; // manufacturer
    out[1] = 5;  // version: with a 256-colour palette
    out[2] = 1;  // run-length encoded
    out[3] = 8;  // bits per pixel
    // The header holds the last column and row, not the size: a page 256 wide stores 255.
    put16(out, 8, (uint32_t)(page.width - 1));
    put16(out, 10, (uint32_t)(page.height - 1));
    put16(out, 12, 72);
    put16(out, 14, 72);
    out[65] = 1; // planes
    // Rows of exactly width bytes: the decoders read width x height bytes
    // with no regard to row padding.
    put16(out, 66, (uint32_t)page.width);
    put16(out, 68, 1); // colour palette
    for (int32_t y = 0; y < page.height; ++y) {
        const uint8_t *row = &page.index[(size_t)y * page.width];
        for (int32_t x = 0; x < page.width;) {
            uint8_t v = row[x];
            // A run stops at 63, the most that six bits can count, and at the end of the row, so
            // no run crosses into the next.
            int32_t run = 1;
            while (x + run < page.width && run < 63 && row[x + run] == v) ++run;
            // A byte with both top bits set is read as a count, so a lone value from 0xc0 up needs
            // a count of one. A single C5 is written C1 C5, three 07 become C3 07, and a single 07
            // stays as it is.
            if (run > 1 || v >= 0xc0) out.push_back((uint8_t)(0xc0 | run));
            out.push_back(v);
            x += run;
        }
    }
    // Readers look for this marker byte just before the last 768 bytes to recognise the palette.
    out.push_back(12);
    for (int k = 0; k < 256; ++k) out.insert(out.end(), page.palette[k], page.palette[k] + 3);
    return out;
}

std::vector<uint8_t> pageEncodeBmp(const PagePixels &page)
{
    // BMP rows are padded to a multiple of four bytes: a width of 5 takes 8, a width of 8 stays 8.
    // The padding keeps the zeros the buffer starts with.
    uint32_t stride = ((uint32_t)page.width + 3) & ~3u;
    // File header, info header, then 256 palette entries of four bytes; the palette therefore
    // starts at 54.
    uint32_t offset = 14 + 40 + 1024;
    uint32_t size = offset + stride * (uint32_t)page.height;
    std::vector<uint8_t> out(size, 0);
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, size);
    put32(out, 10, offset);
    put32(out, 14, 40);
    put32(out, 18, (uint32_t)page.width);
    put32(out, 22, (uint32_t)page.height); // rows bottom to top
    put16(out, 26, 1);
    put16(out, 28, 8);
    put32(out, 34, stride * (uint32_t)page.height);
    put32(out, 38, 2835); // 72 dots an inch
    put32(out, 42, 2835);
    put32(out, 46, 256);
    for (int k = 0; k < 256; ++k) {
        // Palette entries are stored blue, green, red and a fourth byte left at zero.
        out[54 + 4 * k] = page.palette[k][2];
        out[55 + 4 * k] = page.palette[k][1];
        out[56 + 4 * k] = page.palette[k][0];
    }
    for (int32_t y = 0; y < page.height; ++y)
        memcpy(&out[offset + stride * (uint32_t)(page.height - 1 - y)], &page.index[(size_t)y * page.width],
               (size_t)page.width);
    return out;
}

// First half of replacing a file: the bytes go to a temporary while the target stays untouched
// until pageCommit. The split lets a caller prepare several files before any takes its name. After
// a failure pending holds no temporary, so a later pageDiscard does nothing.
bool pageWriteTemporary(const std::string &path, const std::vector<uint8_t> &bytes, PagePending &pending,
                        std::string &reason)
{
    pending = PagePending();
    pending.path = path;
    // Cleared so that a stale error is not reported; if the call fails without setting errno, EIO
    // stands in.
    errno = 0;
    pending.target = platformWriteTarget(path);
    if (pending.target.empty()) {
        reason = path + ": " + strerror(errno ? errno : EIO);
        return false;
    }
    errno = 0;
    FILE *file = platformCreateTemporaryRemovedOnSignal(pending.target, pending.temporary, "wb", &pending.slot);
    if (!file) {
        reason = path + ": " + strerror(errno ? errno : EIO);
        pending.temporary.clear();
        return false;
    }
    errno = 0;
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    int error = errno;
    // Buffered bytes may reach the disk only at the close, so a full disk can show up here; a
    // failed close counts as a failed write. The error of the write was saved first and takes
    // precedence.
    bool closed = fclose(file) == 0;
    if (!closed && !error) error = errno;
    if (!written || !closed) {
        reason = path + ": " + strerror(error ? error : EIO);
        pageDiscard(pending);
        return false;
    }
    return true;
}

// Returns false without touching reason when there is no temporary. Otherwise pending lets go of
// it whether or not the commit worked, so a second commit or a discard has no effect.
bool pageCommit(PagePending &pending, std::string &reason)
{
    if (pending.temporary.empty()) return false;
    std::string why;
    bool ok = platformCommitTemporary(pending.temporary, pending.target, pending.slot, why);
    if (!ok) reason = pending.path + ": " + why;
    pending.temporary.clear();
    pending.slot = -1;
    return ok;
}

void pageDiscard(PagePending &pending)
{
    if (pending.temporary.empty()) return;
    platformDiscardTemporary(pending.temporary, pending.slot);
    pending.temporary.clear();
    pending.slot = -1;
}

// If the temporary cannot be written, the commit is skipped and the reason from the first step
// stands.
bool pageWriteFile(const std::string &path, const std::vector<uint8_t> &bytes, std::string &reason)
{
    PagePending pending;
    return pageWriteTemporary(path, bytes, pending, reason) && pageCommit(pending, reason);
}
