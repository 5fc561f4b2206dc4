// The glTF 2.0 document of a model: one mesh per level, polygons as
// triangles, connectors as named empty nodes, turned Y-up.
#ifndef ZYMCONVERT_GLTF_H
#define ZYMCONVERT_GLTF_H

#include <cstdint>
#include <string>

#include <tiny_gltf.h>

#include "Imd.h"

struct ZcGltfOptions {
    // One primitive per polygon of a level (so each piece of a BSP build can
    // be picked out), each with extras naming the polygon, its tree node and
    // whether a split made it; otherwise one primitive per material.
    bool bsp = false;
    // The page size the model's texture line declares; texture coordinates
    // are divided by it. 0 for a model without a page: no coordinates then.
    int32_t pageWidth = 0, pageHeight = 0;
    // The page image's URI, relative to the document; empty for none (the
    // textured material then has no texture).
    std::string imageUri;
};

// Model points (x, y, z) become glTF positions (x, y, -z): the inverse of
// the turn zymexport gives a Y-up scene, so that exporting the document
// again gives the same points. Connectors, which the model keeps in the
// modeller's Z-up axes, (x, y, z) become (x, z, -y).
void zcModelPosition(const Vector3i &point, float out[3]);
void zcConnectorPosition(const Vector3i &connector, float out[3]);

// The connector name of a slot (0 "connector", 1 "vtol", 2 "left
// propulsion", 3 "right propulsion"), as zymexport recognises them;
// "connector N" (counted from 1) beyond them.
std::string zcConnectorName(int slot);

// Builds the document of the model and every level chained behind it into
// out (replaced). A polygon of n >= 3 corners gives n - 2 triangles, a fan
// from its last corner walking the corners backwards (the model keeps them
// in the reverse of the modeller's order); one of fewer corners gives none.
// Two-sided polygons (0x2000) get a double-sided material. Returns 1, or 0
// with the reason in why (a point number beyond the level's points).
int zcBuildGltf(const ImdShape *model, const ZcGltfOptions &options, tinygltf::Model *out,
                std::string *why);

// The file's bytes: glTF text with the buffer inside it as a data URI, or
// with binary set a GLB holding the buffer as its binary chunk. Images keep
// their URIs (they are files beside the document). Returns 1, or 0.
int zcSerialiseGltf(const tinygltf::Model &model, bool binary, std::string *bytes);

#endif
