// The stand-in's bitmap manager: names registered with image files, sizes read
// from the image headers with stb_image.
#include "maxbmm.h"

#include "hostdeps.h"

#include <climits>
#include <cstdio>
#include <map>
#include <strings.h>

#include <stb/stb_image.h>

namespace {

std::map<std::string, std::string> &images()
{
    // Built on first call, so registering from another file's static initialiser also works.
    static std::map<std::string, std::string> registered;
    return registered;
}

// An exact spelling wins; otherwise the first entry in map order that matches without regard to
// case. The pointer refers into the map, so bmmClearImages invalidates it.
const std::string *findImage(const char *name)
{
    auto &all = images();
    auto exact = all.find(name);
    if (exact != all.end()) return &exact->second;
    for (const auto &entry : all)
        if (strcasecmp(entry.first.c_str(), name) == 0) return &entry.second;
    return nullptr;
}

class StandInManager : public BitmapManager {
public:
    Bitmap *Load(BitmapInfo *info, BMMRES *status) override
    {
        if (!info) {
            if (status) *status = BMMRES_FILENOTFOUND;
            return nullptr;
        }
        const std::string *path = findImage(info->Name());
        if (!path) {
            if (status) *status = BMMRES_FILENOTFOUND;
            return nullptr;
        }
        // The size reader fails alike for a missing file and a bad header; opening the file first
        // lets the two get different statuses.
        FILE *probe = fopen(path->c_str(), "rb");
        if (!probe) {
            if (status) *status = BMMRES_FILENOTFOUND;
            return nullptr;
        }
        fclose(probe);
        hostNoteFileRead(*path); // its header is read: the export depends on it
        int width = 0, height = 0;
        if (!bmmImageSize(path->c_str(), &width, &height)) {
            if (status) *status = BMMRES_INVALIDFORMAT;
            return nullptr;
        }
        info->SetWidth(width);
        info->SetHeight(height);
        if (status) *status = BMMRES_SUCCESS;
        // The caller owns the result and releases it, as explainTexture does with DeleteThis.
        return new Bitmap(width, height);
    }
};

StandInManager manager;

} // namespace

BitmapManager *TheManager = &manager;

void bmmRegisterImage(const char *name, const char *path)
{
    // The same spelling again replaces the path; a spelling differing only in case gets its own
    // entry.
    images()[name ? name : ""] = path ? path : "";
}

void bmmClearImages()
{
    images().clear();
}

bool bmmImageSize(const char *path, int *width, int *height)
{
    int w = 0, h = 0, channels = 0;
    if (!path || !stbi_info(path, &w, &h, &channels)) return false;
    // The header reader passes a top-down BMP's negative height on as it is.
    if (h < 0 && h != INT_MIN) h = -h;
    // A height of -480 has become 480 by now; INT_MIN, which has no positive counterpart, is still
    // negative and refused here.
    if (w <= 0 || h <= 0) return false;
    if (width) *width = w;
    if (height) *height = h;
    return true;
}
