// The glTF document of a model, built with tinygltf.
#include "Gltf.h"

#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

// Turns a chain of model levels into a tinygltf document, and that document into bytes.
// zcBuildGltf resets the document and hands the levels in turn to one Builder, which sorts
// polygons into primitives, turns their corners into vertices and triangle indices, and appends
// the bytes to one buffer shared by the whole model. Entries refer to each other by their place in
// the document's vectors, so they are only appended. The views name buffer 0 from the start, but
// it enters the document last, in Finish.
#define GLTF_FLOAT 5126
#define GLTF_UNSIGNED_INT 5125
#define GLTF_ARRAY_BUFFER 34962
#define GLTF_ELEMENT_ARRAY_BUFFER 34963
#define GLTF_TRIANGLES 4
#define GLTF_NEAREST 9728
#define GLTF_CLAMP_TO_EDGE 33071

void zcModelPosition(const Vector3i &point, float out[3])
{
    out[0] = (float)point.x;
    out[1] = (float)point.y;
    // Negated as an int, so that a z of -32768 becomes 32768 instead of overflowing 16 bits, and a
    // z of 0 does not become the float -0.
    out[2] = (float)-(int)point.z;
}

void zcConnectorPosition(const Vector3i &connector, float out[3])
{
    out[0] = (float)connector.x;
    out[1] = (float)connector.z;
    out[2] = (float)-(int)connector.y;
}

std::string zcConnectorName(int slot)
{
    static const char *const names[] = {"connector", "vtol", "left propulsion",
                                        "right propulsion"};
    if (slot >= 0 && slot < 4) return names[slot];
    return "connector " + std::to_string(slot + 1);
}

namespace {

bool HasTexcoords(const ImdPoly &poly)
{
    return (poly.flags & (PF_TEXTURED | PF_PSX)) != 0;
}

// Materials are told apart by whether the polygon shows the page and
// whether it is two-sided.
struct MaterialKey {
    bool page, twoSided;
    // Page first, then two-sidedness, false before true. Keys are equal to std::map when neither
    // is less; two flags allow at most four materials in a model.
    bool operator<(const MaterialKey &o) const
    {
        return page != o.page ? page < o.page : twoSided < o.twoSided;
    }
};

class Builder {
public:
    Builder(const ZcGltfOptions &options, tinygltf::Model *out) : options_(options), out_(out) {}

    int Level(const ImdShape *level, int number, std::string *why);
    void Finish();

private:
    // Appends bytes to the buffer as a view of its own; returns the view.
    int View(const void *data, size_t length, int target);
    int Material(MaterialKey key);
    // One primitive of the given polygons of the level; 0 when a point
    // number names no point.
    int Primitive(const ImdShape *level, const std::vector<int> &polys, MaterialKey key,
                  tinygltf::Primitive *prim, std::string *why);
    // True only when both page sizes are positive. Primitive takes this result as key.page and
    // divides by the sizes only when it is set, so it never divides by zero.
    bool Textured(const ImdPoly &poly) const
    {
        return options_.pageWidth > 0 && options_.pageHeight > 0 && HasTexcoords(poly);
    }

    const ZcGltfOptions &options_;
    tinygltf::Model *out_;
    std::vector<unsigned char> buffer_;
    std::map<MaterialKey, int> materials_;
};

// Views lie end to end without padding. glTF's alignment still holds because the callers pass only
// 4-byte floats and indices: 36 bytes of positions at 0 put the next view at 36. Data of another
// size would need padding.
int Builder::View(const void *data, size_t length, int target)
{
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = buffer_.size();
    view.byteLength = length;
    view.target = target;
    const unsigned char *bytes = (const unsigned char *)data;
    buffer_.insert(buffer_.end(), bytes, bytes + length);
    out_->bufferViews.push_back(view);
    return (int)out_->bufferViews.size() - 1;
}

// Makes a material on first demand and returns the same index for that key afterwards, across
// levels. The one image, sampler and texture come with the first page material that has an image
// URI, hence the fixed index 0.
int Builder::Material(MaterialKey key)
{
    auto found = materials_.find(key);
    if (found != materials_.end()) return found->second;
    tinygltf::Material material;
    material.name = std::string(key.page ? "page" : "plain") + (key.twoSided ? " two-sided" : "");
    material.doubleSided = key.twoSided;
    material.pbrMetallicRoughness.metallicFactor = 0.0;
    if (key.page && !options_.imageUri.empty()) {
        if (out_->textures.empty()) {
            tinygltf::Image image;
            image.uri = options_.imageUri;
            image.mimeType = "image/png";
            out_->images.push_back(image);
            // Texels of a paletted page, not to be blurred or repeated.
            tinygltf::Sampler sampler;
            sampler.magFilter = GLTF_NEAREST;
            sampler.minFilter = GLTF_NEAREST;
            sampler.wrapS = GLTF_CLAMP_TO_EDGE;
            sampler.wrapT = GLTF_CLAMP_TO_EDGE;
            out_->samplers.push_back(sampler);
            tinygltf::Texture texture;
            texture.source = 0;
            texture.sampler = 0;
            out_->textures.push_back(texture);
        }
        material.pbrMetallicRoughness.baseColorTexture.index = 0;
    }
    out_->materials.push_back(material);
    int index = (int)out_->materials.size() - 1;
    materials_[key] = index;
    return index;
}

// The polygons must all share the key, since key.page decides for the whole primitive whether it
// has texture coordinates. When no triangle results, prim->indices keeps its default of -1, which
// Level tests.
int Builder::Primitive(const ImdShape *level, const std::vector<int> &polys, MaterialKey key,
                       tinygltf::Primitive *prim, std::string *why)
{
    // One vertex per distinct point and coordinate pair of the primitive.
    std::map<std::pair<int, int>, uint32_t> vertexOf;
    std::vector<float> positions, texcoords;
    std::vector<uint32_t> indices;
    bool textured = key.page;
    for (int p : polys) {
        const ImdPoly &poly = level->polys[p];
        std::vector<uint32_t> corners;
        // Backwards: the modeller's corner order, which glTF's front face follows.
        for (int k = poly.npnts - 1; k >= 0; k--) {
            int point = poly.pindex[k];
            if (point >= level->npoints) {
                *why = "polygon " + std::to_string(p) + " names point " + std::to_string(point) +
                       " of " + std::to_string(level->npoints);
                return 0;
            }
            // Packs u and v into one number for the lookup: u 10 and v 3 give 10 + 3 * 256 = 778.
            // A point used with two coordinate pairs becomes two vertices, as glTF has one index
            // for all attributes; without a page, corners merge by point alone.
            int uv = textured ? poly.texcoord[2 * k] | poly.texcoord[2 * k + 1] << 8 : 0;
            auto found = vertexOf.find({point, uv});
            uint32_t vertex;
            if (found != vertexOf.end()) {
                vertex = found->second;
            } else {
                vertex = (uint32_t)(positions.size() / 3);
                vertexOf[{point, uv}] = vertex;
                float at[3];
                zcModelPosition(level->points[point], at);
                positions.insert(positions.end(), at, at + 3);
                if (textured) {
                    // u 64 on a page 256 wide gives 0.25. The pairs grow in step with positions,
                    // so one count serves both accessors.
                    texcoords.push_back((float)poly.texcoord[2 * k] / (float)options_.pageWidth);
                    texcoords.push_back((float)poly.texcoord[2 * k + 1] /
                                        (float)options_.pageHeight);
                }
            }
            corners.push_back(vertex);
        }
        // Points stored as a, b, c, d are corners d, c, b, a here and give triangles d c b and d b
        // a. Testing i + 1 against the size avoids size - 1, which would wrap to a huge value for
        // an empty list.
        for (size_t i = 1; i + 1 < corners.size(); i++) {
            indices.push_back(corners[0]);
            indices.push_back(corners[i]);
            indices.push_back(corners[i + 1]);
        }
    }
    // Tested before a view, accessor or material is made, so that nothing unused enters the
    // document; the code below relies on at least one vertex.
    if (indices.empty()) return 1;
    size_t count = positions.size() / 3;

    tinygltf::Accessor position;
    position.bufferView = View(positions.data(), positions.size() * sizeof(float), GLTF_ARRAY_BUFFER);
    position.componentType = GLTF_FLOAT;
    position.type = TINYGLTF_TYPE_VEC3;
    position.count = count;
    // glTF requires bounds for positions. They start from the first vertex because zero may lie
    // outside the shape.
    position.minValues = {positions[0], positions[1], positions[2]};
    position.maxValues = position.minValues;
    for (size_t v = 1; v < count; v++) {
        for (int c = 0; c < 3; c++) {
            double value = positions[3 * v + c];
            if (value < position.minValues[c]) position.minValues[c] = value;
            if (value > position.maxValues[c]) position.maxValues[c] = value;
        }
    }
    out_->accessors.push_back(position);
    prim->attributes["POSITION"] = (int)out_->accessors.size() - 1;

    if (textured) {
        tinygltf::Accessor uv;
        uv.bufferView = View(texcoords.data(), texcoords.size() * sizeof(float), GLTF_ARRAY_BUFFER);
        uv.componentType = GLTF_FLOAT;
        uv.type = TINYGLTF_TYPE_VEC2;
        uv.count = count;
        out_->accessors.push_back(uv);
        prim->attributes["TEXCOORD_0"] = (int)out_->accessors.size() - 1;
    }

    tinygltf::Accessor index;
    index.bufferView =
        View(indices.data(), indices.size() * sizeof(uint32_t), GLTF_ELEMENT_ARRAY_BUFFER);
    index.componentType = GLTF_UNSIGNED_INT;
    index.type = TINYGLTF_TYPE_SCALAR;
    index.count = indices.size();
    out_->accessors.push_back(index);
    prim->indices = (int)out_->accessors.size() - 1;
    prim->mode = GLTF_TRIANGLES;
    prim->material = Material(key);
    return 1;
}

// The tree node that holds each polygon of a level read with a BSP section
// (-1 for none): nodes numbered as in the file, chains followed by bspLink.
std::vector<int> NodeOfPolygons(const ImdShape *level)
{
    std::vector<int> owner((size_t)level->npolys, -1);
    const BspNode *root = level->bsp;
    if (root == NULL) return owner;
    // The reader keeps the nodes in one block, in file order.
    std::vector<const BspNode *> stack{root};
    std::set<const BspNode *> seen;
    while (!stack.empty()) {
        const BspNode *node = stack.back();
        stack.pop_back();
        // A node reached a second time is skipped, so links that lead back up the tree cannot keep
        // the walk going.
        if (!seen.insert(node).second) continue;
        int number = (int)(node - root);
        const uint16_t heads[2] = {node->sameChain, node->oppoChain};
        const uint16_t counts[2] = {node->sameCount, node->oppoCount};
        for (int side = 0; side < 2; side++) {
            int p = heads[side];
            // The count ends a chain that loops, and the range test ends one that runs past the
            // polygons before p is used as an index. A polygon on two chains gets the node visited
            // last.
            for (int k = 0; k < counts[side] && p < level->npolys; k++) {
                owner[(size_t)p] = number;
                p = level->polys[p].bspLink;
            }
        }
        if (node->left) stack.push_back(node->left);
        if (node->right) stack.push_back(node->right);
    }
    return owner;
}

int Builder::Level(const ImdShape *level, int number, std::string *why)
{
    tinygltf::Mesh mesh;
    mesh.name = "level " + std::to_string(number);
    if (options_.bsp) {
        std::vector<int> owner = NodeOfPolygons(level);
        for (int p = 0; p < level->npolys; p++) {
            const ImdPoly &poly = level->polys[p];
            tinygltf::Primitive prim;
            if (!Primitive(level, {p}, {Textured(poly), (poly.flags & PF_TWOSIDED) != 0}, &prim,
                           why))
                return 0;
            // A polygon of fewer than three corners gives no primitive, so a primitive's place in
            // the mesh can differ from its polygon's number, which extras therefore carry.
            if (prim.indices < 0) continue;
            tinygltf::Value::Object extras;
            extras["polygon"] = tinygltf::Value(p);
            extras["node"] = tinygltf::Value(owner[(size_t)p]);
            extras["split"] = tinygltf::Value((poly.flags & PF_SPLIT) != 0);
            prim.extras = tinygltf::Value(extras);
            mesh.primitives.push_back(prim);
        }
    } else {
        std::map<MaterialKey, std::vector<int>> groups;
        // Keeps the keys in order of first use, which the map would lose: if polygon 0 shows the
        // page and polygon 1 does not, the page's primitive comes first.
        std::vector<MaterialKey> order;
        for (int p = 0; p < level->npolys; p++) {
            const ImdPoly &poly = level->polys[p];
            MaterialKey key = {Textured(poly), (poly.flags & PF_TWOSIDED) != 0};
            if (!groups.count(key)) order.push_back(key);
            groups[key].push_back(p);
        }
        for (const MaterialKey &key : order) {
            tinygltf::Primitive prim;
            if (!Primitive(level, groups[key], key, &prim, why)) return 0;
            if (prim.indices >= 0) mesh.primitives.push_back(prim);
        }
    }

    tinygltf::Node node;
    node.name = mesh.name;
    // glTF allows no mesh without primitives. The node of such a level is still added, without a
    // mesh, and carries the connectors.
    if (!mesh.primitives.empty()) {
        out_->meshes.push_back(mesh);
        node.mesh = (int)out_->meshes.size() - 1;
    }
    int nodeIndex = (int)out_->nodes.size();
    out_->nodes.push_back(node);
    out_->scenes[0].nodes.push_back(nodeIndex);
    for (int c = 0; c < level->nconnectors; c++) {
        tinygltf::Node connector;
        connector.name = zcConnectorName(c);
        float at[3];
        zcConnectorPosition(level->connectors[c], at);
        connector.translation = {at[0], at[1], at[2]};
        out_->nodes.push_back(connector);
        // Reached by index, since push_back may have moved the nodes; the local node was copied
        // earlier, so a child added to it would be lost.
        out_->nodes[(size_t)nodeIndex].children.push_back((int)out_->nodes.size() - 1);
    }
    return 1;
}

void Builder::Finish()
{
    // Without bytes there are no views to name buffer 0, and glTF does not allow a buffer of
    // length 0.
    if (buffer_.empty()) return;
    tinygltf::Buffer buffer;
    buffer.data = buffer_;
    out_->buffers.push_back(buffer);
}

// Images are files beside the document: their URIs are written as they are.
bool KeepImageUri(const std::string *, const std::string *, const tinygltf::Image *, bool,
                  std::string *, void *)
{
    return false;
}

} // namespace

// Only a return of 1 leaves a complete document: on 0, levels before the failure remain in out,
// but the buffer their views name has not been added. A null model gives one scene without nodes.
int zcBuildGltf(const ImdShape *model, const ZcGltfOptions &options, tinygltf::Model *out,
                std::string *why)
{
    *out = tinygltf::Model();
    out->asset.version = "2.0";
    out->asset.generator = "zymconvert " TOOLSET_VERSION;
    // Level appends its node to scenes[0], so the scene must exist before the first level.
    out->scenes.resize(1);
    out->defaultScene = 0;
    Builder builder(options, out);
    int number = 1;
    for (const ImdShape *level = model; level != NULL; level = level->next, number++) {
        if (!builder.Level(level, number, why)) {
            *why = "level " + std::to_string(number) + ": " + *why;
            return 0;
        }
    }
    builder.Finish();
    return 1;
}

int zcSerialiseGltf(const tinygltf::Model &model, bool binary, std::string *bytes)
{
    tinygltf::TinyGLTF writer;
    writer.SetImageWriter(KeepImageUri, nullptr);
    std::ostringstream stream;
    // The flags ask for indented JSON and choose GLB or text; bytes changes only on success.
    if (!writer.WriteGltfSceneToStream(&model, stream, true, binary)) return 0;
    *bytes = stream.str();
    return 1;
}
