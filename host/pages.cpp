// zymexport --pages: one texture page for a scene's materials.
#include "pages.h"
#include "hostscene.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <unistd.h>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// The path is joined, not normalised: "tex/a.bmp" run from /work gives "/work/tex/a.bmp", and any
// ".." stays in. When the working directory cannot be had, or does not fit the buffer, the
// relative path goes back unchanged.
std::string absolute(const std::string &path)
{
    if (hostIsAbsolutePath(path)) return path;
    char buffer[4096];
    if (!getcwd(buffer, sizeof buffer)) return path;
    return std::string(buffer) + "/" + path;
}

// Calls visit on every bitmap map of the materials, with its material.
template <typename Visit> void eachBitmap(json &materials, Visit visit)
{
    // A description without materials arrives here as null, because scene["materials"] creates the
    // member when it is absent; it then simply yields no visits.
    if (!materials.is_array()) return;
    // Sub-materials take precedence: a material with a subMaterials array has its own map ignored.
    // Entries of that array that are integer slots are skipped here, since the material they point
    // at is visited as an element of the list itself. The visitor gets references into the tree,
    // so its changes land in the scene.
    for (json &m : materials) {
        if (!m.is_object()) continue;
        if (m.contains("subMaterials") && m["subMaterials"].is_array()) {
            for (json &sub : m["subMaterials"])
                if (sub.is_object() && sub.contains("map") && sub["map"].is_object() &&
                    sub["map"].value("kind", "") == "bitmap")
                    visit(sub, sub["map"]);
        } else if (m.contains("map") && m["map"].is_object() && m["map"].value("kind", "") == "bitmap") {
            visit(m, m["map"]);
        }
    }
}

// Characters outside the alphabet, such as "=" padding and line breaks, are skipped, not refused.
// Bits left over at the end that do not fill a byte are dropped, so malformed text gives a shorter
// result and the caller has to check the size.
std::vector<uint8_t> unbase64(const std::string &text)
{
    std::vector<uint8_t> out;
    unsigned v = 0;
    int bits = 0;
    for (char c : text) {
        int d = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26
              : c >= '0' && c <= '9' ? c - '0' + 52 : c == '+' ? 62 : c == '/' ? 63 : -1;
        if (d < 0) continue;
        v = v << 6 | (unsigned)d;
        bits += 6;
        // Six bits come in per character, a byte goes out once eight are held. For "TW" v is 19 *
        // 64 + 22 = 1238 with 12 bits held; 1238 >> 4 gives 77, and 4 bits wait for the next
        // character. Older bits that stay in v are cut off by the cast to uint8_t.
        if (bits >= 8) {
            bits -= 8;
            out.push_back((uint8_t)(v >> bits));
        }
    }
    return out;
}

// The image a map shows: its file, or for a texture embedded in the scene
// file (named "*N") its name.
std::string imageKey(const json &map)
{
    // prepare and apply both identify an image through this key, so the two have to agree:
    // pages.files holds these keys and apply searches for them.
    if (map.contains("file") && map["file"].is_string()) return map["file"].get<std::string>();
    return map.value("name", std::string());
}

double number(const json &v, double fallback)
{
    return v.is_number() ? v.get<double>() : fallback;
}

} // namespace

// Appends to the lists in pages, so pages has to arrive empty. files, paths, places, sourceWidth
// and sourceHeight run in parallel, with one index per distinct image. Exceptions from mistyped
// members are left to pagesPrepare.
static bool prepare(const std::string &description, const std::string &baseDir, const std::string &modelPath,
                  ScenePages &pages, std::string &error)
{
    // With exceptions turned off, a syntax error gives a discarded value, which is tested next.
    json scene = json::parse(description, nullptr, false);
    if (scene.is_discarded() || !scene.is_object()) {
        error = "--pages: the imported scene cannot be read back";
        return false;
    }
    json &materials = scene["materials"];
    std::map<std::string, const json *> embedded;
    if (scene.contains("embeddedImages") && scene["embeddedImages"].is_array())
        for (const json &image : scene["embeddedImages"])
            if (image.is_object() && image.contains("name") && image["name"].is_string())
                embedded[image["name"].get<std::string>()] = &image;
    bool ok = true;
    eachBitmap(materials, [&](json &material, json &map) {
        // eachBitmap cannot be stopped early, so after the first failure the remaining visits do
        // nothing and the first error text survives.
        if (!ok) return;
        std::string key = imageKey(map);
        // An empty file names no image (it would resolve to no path, which
        // stands for an embedded image).
        bool inFile = map.contains("file") && map["file"].is_string() && !key.empty();
        if (!inFile && !embedded.count(key)) {
            // Only an import names embedded images ("*0"); a scene
            // description's map may simply lack its file.
            if (key.empty()) key = map.value("name", std::string());
            error = "--pages: the texture " + key + " of material \"" + material.value("name", std::string()) +
                    "\" has no image file" +
                    (key.rfind('*', 0) == 0 ? " and is not embedded in the scene file" : "");
            ok = false;
            return;
        }
        // An image shown by several materials takes one place on the page. The comparison is of
        // the key as written, so two spellings of one path count as two images.
        for (const std::string &seen : pages.files)
            if (seen == key) return;
        pages.files.push_back(key);
        // The empty path marks an embedded image for the loading loop below.
        pages.paths.push_back(inFile ? hostResolvePath(baseDir, key) : std::string());
    });
    if (!ok) return false;
    if (pages.files.empty()) {
        error = "--pages: no material of the scene has a texture to put on a page";
        return false;
    }
    // Checked before any image is decoded, and counted after duplicates are merged.
    if (pages.paths.size() > kPageMaxImages) {
        error = "--pages: more images than one page can hold";
        return false;
    }
    std::vector<PageImage> images(pages.paths.size());
    for (size_t i = 0; i < images.size(); ++i) {
        if (pages.paths[i].empty()) {
            // Embedded: the bytes of an image file, or texels the importer decoded.
            const json &image = *embedded[pages.files[i]];
            std::string source = pages.files[i] + " (embedded in the scene file)";
            if (image.contains("data")) {
                std::vector<uint8_t> bytes = unbase64(image["data"].get<std::string>());
                if (!pageDecodeImage(bytes.data(), bytes.size(), source, images[i], error)) return false;
            } else {
                std::vector<uint8_t> rgb = unbase64(image.value("rgb", std::string()));
                long w = image.value("width", 0L), h = image.value("height", 0L);
                // Raw texels must match the stated size exactly: a 2 by 2 image needs 12 bytes.
                // The sides are bounded first, so the product is formed only from positive,
                // limited numbers.
                if (w <= 0 || h <= 0 || w > kPageMaxImageSide || h > kPageMaxImageSide ||
                    rgb.size() != (size_t)w * h * 3) {
                    error = source + ": the image has no pixels or is too large";
                    return false;
                }
                images[i].width = (int32_t)w;
                images[i].height = (int32_t)h;
                images[i].rgb = rgb;
            }
        } else if (!pageLoadImage(pages.paths[i], images[i], error)) {
            return false;
        }
        // Recorded before composing, so these are the sizes as loaded, whatever scale the image
        // gets on the page.
        pages.sourceWidth.push_back(images[i].width);
        pages.sourceHeight.push_back(images[i].height);
    }
    PageImage canvas;
    // Fills pages.places in the order of images, which is the order of pages.files; apply relies
    // on that to go from a key to its place.
    pageCompose(images, pages.places, canvas);
    pages.width = canvas.width;
    pages.height = canvas.height;
    PagePixels page;
    // The PCX and the BMP are both encoded from this one quantised page, which keeps their texels
    // the same.
    pageQuantise(canvas, page);

    // NAME.zym gives NAME.pcx and NAME.bmp beside it.
#ifdef _WIN32
    size_t slash = modelPath.find_last_of("/\\");
#else
    size_t slash = modelPath.find_last_of('/');
#endif
    std::string folder = slash == std::string::npos ? "" : modelPath.substr(0, slash + 1);
    std::string stem = modelPath.substr(folder.size());
    size_t dot = stem.find_last_of('.');
    // For "out/a.b.zym" the folder is "out/" and the stem goes from "a.b.zym" to "a.b" and then
    // "a_b", giving "out/a_b.pcx". A leading dot does not count as the start of an extension, so
    // ".zym" becomes "_zym".
    if (dot != std::string::npos && dot > 0) stem.erase(dot);
    for (char &c : stem)
        if (c == '.') c = '_';
    pages.pcxPath = folder + stem + ".pcx";
    pages.bmpPath = folder + stem + ".bmp";
    pages.bitmapName = stem + ".bmp";
    if (!pageWriteTemporary(pages.pcxPath, pageEncodePcx(page), pages.pcx, error)) return false;
    // Both temporaries exist or neither does: when the second cannot be written, the first is
    // removed again.
    if (!pageWriteTemporary(pages.bmpPath, pageEncodeBmp(page), pages.bmp, error)) {
        pageDiscard(pages.pcx);
        return false;
    }
    // Set last, so it is true only when both temporaries have been written.
    pages.prepared = true;
    return true;
}

// Element i of an array, or null when a is no array or too short (the
// description is outside data: a map's tiling may hold one number).
static const json &item(const json &a, size_t i)
{
    // Static because a reference is returned; a local value would be gone by the time the caller
    // reads it. number() turns this null into its fallback.
    static const json none;
    return a.is_array() && i < a.size() ? a[i] : none;
}

// Works in two passes over one parsed tree: the first measures the span of texture coordinates for
// each map, the second rewrites the maps and warns. It needs pages as prepare filled it. The
// caller's description is replaced only at the very end, so a failure leaves it as it was.
static bool apply(std::string &description, const ScenePages &pages, std::vector<std::string> &warnings,
                std::string &error)
{
    json scene = json::parse(description, nullptr, false);
    if (scene.is_discarded() || !scene.is_object()) {
        error = "--pages: the imported scene cannot be read back";
        return false;
    }
    const double W = pages.width, H = pages.height;
    // Which texture coordinates each material's faces use, to tell whether
    // they reach beyond the image (tiling), which the page cannot repeat.
    std::map<const json *, double> low[2], high[2];
    // The spans are keyed by the address of each map inside this tree, so the materials array must
    // not grow or be reordered until the second pass is done.
    json &materials = scene["materials"];
    if (scene.contains("nodes") && scene["nodes"].is_array() && materials.is_array()) {
        for (const json &node : scene["nodes"]) {
            if (!node.is_object() || !node.contains("material") || !node["material"].is_number_integer() ||
                !node.contains("mesh"))
                continue;
            long index = node["material"].get<long>();
            if (index < 0 || (size_t)index >= materials.size()) continue;
            const json &material = materials[index];
            const json &mesh = node["mesh"];
            if (!mesh.contains("tverts") || !mesh.contains("tvfaces") || !mesh.contains("faces")) continue;
            const json &faces = mesh["faces"], &tvfaces = mesh["tvfaces"], &tverts = mesh["tverts"];
            if (!faces.is_array() || !tvfaces.is_array() || !tverts.is_array()) continue;
            // Runs to the shorter of the two lists, as a face without texture indices has nothing
            // to measure.
            for (size_t f = 0; f < faces.size() && f < tvfaces.size(); ++f) {
                const json *used = &material;
                if (material.contains("subMaterials")) {
                    const json &face = faces[f];
                    // A missing or non-integer matId counts as 0.
                    long id = face.is_object() && face.contains("matId") && face["matId"].is_number_integer()
                                  ? face["matId"].get<long>()
                                  : 0L;
                    const json &subs = material["subMaterials"];
                    if (!subs.is_array() || subs.empty()) continue;
                    // Ids past the end wrap round: with 3 sub-materials, id 5 uses entry 2. The
                    // empty list was skipped above, so the remainder never has a zero divisor.
                    used = &subs[(size_t)id % subs.size()];
                    // A slot names a material of the list by its index.
                    if (used->is_number_integer()) {
                        long slot = used->get<long>();
                        if (slot < 0 || (size_t)slot >= materials.size()) continue;
                        used = &materials[(size_t)slot];
                    }
                }
                if (!used->is_object() || !used->contains("map") || !(*used)["map"].is_object()) continue;
                const json &map = (*used)["map"];
                // Untiled and unshifted unless the map says otherwise; a missing or non-numeric
                // component keeps its default on its own.
                double s[2] = {1, 1}, o[2] = {0, 0};
                if (map.contains("tiling"))
                    for (int k = 0; k < 2; ++k) s[k] = number(item(map["tiling"], k), 1);
                if (map.contains("offset"))
                    for (int k = 0; k < 2; ++k) o[k] = number(item(map["offset"], k), 0);
                if (!tvfaces[f].is_array()) continue;
                for (const json &t : tvfaces[f]) {
                    // An index outside the vertex list is left out of the measurement and does not
                    // fail the scene.
                    if (!t.is_number_integer() || t.get<long>() < 0 || (size_t)t.get<long>() >= tverts.size())
                        continue;
                    const json &tv = tverts[t.get<size_t>()];
                    // The second coordinate is flipped, because it counts upwards while the page's
                    // rows count down.
                    double uv[2] = {number(item(tv, 0), 0), 1 - number(item(tv, 1), 0)};
                    const json *key = &map;
                    for (int k = 0; k < 2; ++k) {
                        // Where the exporter puts the corner, as a fraction of
                        // the cropped image.
                        double at = (1 - s[k]) / 2 - o[k] * s[k] + s[k] * uv[k];
                        if (!low[k].count(key) || at < low[k][key]) low[k][key] = at;
                        if (!high[k].count(key) || at > high[k][key]) high[k][key] = at;
                    }
                }
            }
        }
    }
    scene.erase("embeddedImages"); // not a member of scene descriptions
    eachBitmap(materials, [&](json &material, json &map) {
        // Taken before name and file are overwritten below, as it is both the search key and the
        // name shown in the warning.
        std::string file = imageKey(map);
        size_t i = 0;
        while (i < pages.files.size() && pages.files[i] != file) ++i;
        // A map whose image is not on the page stays as it is.
        if (i == pages.files.size()) return;
        const PagePlace &p = pages.places[i];
        double crop[4] = {0, 0, 1, 1};
        if (map.contains("crop") && map["crop"].is_array() && map["crop"].size() == 4)
            for (int k = 0; k < 4; ++k) crop[k] = number(map["crop"][k], crop[k]);
        // The old crop is a fraction of the image, the new one a fraction of the page. On a page
        // 256 wide, an image at x = 128 and 64 wide, cropped to start at 0.5 with width 0.5, gets
        // start (128 + 32) / 256 = 0.625 and width 32 / 256 = 0.125.
        map["crop"] = {(p.x + crop[0] * p.width) / W, (p.y + crop[1] * p.height) / H, crop[2] * p.width / W,
                       crop[3] * p.height / H};
        map["name"] = pages.bitmapName;
        // The temporary is named because the BMP reaches its final place only with pagesCommit;
        // the name above is already the final one. The path is made absolute so that it does not
        // depend on the directory the scene's own files are resolved against.
        map["file"] = absolute(pages.bmp.temporary);
        const json *key = &map;
        const double slack = 1e-4;
        // Low and high are filled together for both axes, so finding the key in low[0] vouches for
        // all four. A map that no measured face uses has no entry and gives no warning. The slack
        // keeps rounding at the image's edge, such as 1.00001, from counting as a repeat.
        if (low[0].count(key) && (low[0][key] < -slack || high[0][key] > 1 + slack || low[1][key] < -slack ||
                                  high[1][key] > 1 + slack)) {
            char text[512];
            snprintf(text, sizeof text,
                     "material \"%s\" repeats its image %s (its texture coordinates span %.3g to %.3g across "
                     "and %.3g to %.3g down, in images): the page holds the image once, so its polygons reach "
                     "beyond the image's part of the page",
                     material.value("name", std::string()).c_str(), file.c_str(), low[0][key], high[0][key],
                     low[1][key], high[1][key]);
            warnings.push_back(text);
        }
    });
    description = scene.dump();
    return true;
}

// The BMP is tried even when the page failed, and the first failure is the one reported: the BMP's
// message goes to a scratch string if error is already taken.
bool pagesCommit(ScenePages &pages, std::string &error)
{
    bool ok = pageCommit(pages.pcx, error);
    std::string second;
    if (!pageCommit(pages.bmp, ok ? error : second)) ok = false;
    return ok;
}

void pagesDiscard(ScenePages &pages)
{
    pageDiscard(pages.pcx);
    pageDiscard(pages.bmp);
}

// The description is outside data: a member of an unexpected type is a
// refusal with its reason, never the end of the program.
bool pagesPrepare(const std::string &description, const std::string &baseDir, const std::string &modelPath,
                  ScenePages &pages, std::string &error)
{
    try {
        return prepare(description, baseDir, modelPath, pages, error);
    } catch (const json::exception &e) {
        // The exception may come at any step of prepare, so both pending files are discarded
        // whether or not they were written.
        pagesDiscard(pages);
        error = std::string("--pages: the scene cannot be read for its page: ") + e.what();
        return false;
    }
}

bool pagesApply(std::string &description, const ScenePages &pages, std::vector<std::string> &warnings,
                std::string &error)
{
    // No clean-up of the temporaries here, as pages is const; after a failure they are still
    // pending, and pagesDiscard is the call that removes them.
    try {
        return apply(description, pages, warnings, error);
    } catch (const json::exception &e) {
        error = std::string("--pages: the scene cannot be put on its page: ") + e.what();
        return false;
    }
}
