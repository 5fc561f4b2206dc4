// The model's texture page, found letter case aside and encoded as PNG.
#include "Page.h"

#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#include <stb_image_write.h>

#include "Pcx.h"

// Finds a page's file and turns it into PNG bytes in memory. The exact name is tried first, then
// the first regular file in the folder that matches letter case aside; folder is joined as it
// stands, so it must be empty or end in a separator. zcPageToPng expands the pixels through the
// palette to RGB, and stb passes the encoded bytes to AppendPng, which collects them in the
// caller's string.
std::string zcFindPage(const std::string &folder, const std::string &name)
{
    struct stat st;
    std::string exact = folder + name;
    if (stat(exact.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return exact;
    DIR *dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == NULL) return "";
    std::string found;
    while (struct dirent *entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, name.c_str()) != 0) continue;
        std::string path = folder + entry->d_name;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            found = path;
            break;
        }
    }
    closedir(dir);
    return found;
}

static void AppendPng(void *context, void *data, int size)
{
    ((std::string *)context)->append((const char *)data, (size_t)size);
}

int zcPageToPng(const std::string &path, std::string *png, int32_t *width, int32_t *height,
                std::string *why)
{
    PcxImage image = {0, 0, NULL};
    PcxPalette palette;
    // A grey ramp gives each entry a defined value before the load.
    for (int i = 0; i < 256; i++) palette[i][0] = palette[i][1] = palette[i][2] = (uint8_t)i;
    if (!gm_PCXLoadFile(path.c_str(), &image, palette)) {
        *why = "not a readable 8-bit PCX image";
        return 0;
    }
    std::vector<uint8_t> rgb((size_t)image.width * (size_t)image.height * 3);
    for (size_t i = 0; i < (size_t)image.width * (size_t)image.height; i++)
        memcpy(&rgb[3 * i], palette[image.pixels[i]], 3);
    // AppendPng only adds to the string, so earlier contents would end up in front of the image.
    png->clear();
    int encoded = stbi_write_png_to_func(AppendPng, png, image.width, image.height, 3, rgb.data(),
                                         image.width * 3);
    *width = image.width;
    *height = image.height;
    gm_PCXRelease(&image);
    if (!encoded) {
        *why = "the page could not be encoded as PNG";
        return 0;
    }
    return 1;
}
