// The model's texture page: found beside the model whatever the letter case
// of its name, and turned into a PNG image for the glTF document.
#ifndef ZYMCONVERT_PAGE_H
#define ZYMCONVERT_PAGE_H

#include <cstdint>
#include <string>

// The path of the file called name in folder (a path ending in '/', or
// empty for the current folder): folder + name when that exists, else the
// first entry of folder whose name equals name without regard to ASCII
// letter case (the model's texture line was written on Windows). Empty
// when there is none.
std::string zcFindPage(const std::string &folder, const std::string &name);

// Decodes the PCX page at path and encodes it as PNG bytes: every texel
// coloured by the page's palette (palette indices as greys when it has
// none). Returns 1 with its size, or 0 with the reason in why.
int zcPageToPng(const std::string &path, std::string *png, int32_t *width, int32_t *height,
                std::string *why);

#endif
