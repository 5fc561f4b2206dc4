// Scenes from the files artists' tools write (OBJ, FBX, glTF, COLLADA, 3DS
// and whatever else Assimp reads), described as scene description files
// (docs/scene-format.md) so that the stand-in presents them to an exporter
// exactly as it presents a described scene. How an imported scene maps onto
// the modeller's (nodes, faces, axes, materials, user properties, animation)
// is told in docs/scene-format.md, "Imported scenes". Host side only.
#ifndef HOSTIMPORT_H
#define HOSTIMPORT_H

#include <cstddef>
#include <string>

// The longest animation a scene may ask for, in frames: an imported
// animation and the range of a scene description alike. Each frame is a line
// per object of the animation file and a step of the exporter's motion test.
const long long kHostMaxFrames = 100000;

// True when this build reads scenes with Assimp; without it every import
// fails with a message saying so.
bool hostImportAvailable();

// Which way up the imports below take a file's numbers (zymexport's --up).
// Auto keeps what the file declares: glTF is Y-up, FBX and COLLADA say
// which axis is up, OBJ is taken as Y-up (the tools that write it write
// Y-up), any other format as Z-up. Y takes the file as Y-up and Z as Z-up,
// whatever it says; a Y-up scene gets a quarter turn about X.
enum class HostUpAxis { Auto, Y, Z };
void hostImportSetUpAxis(HostUpAxis up);
HostUpAxis hostImportGetUpAxis();

// Whether the descriptions below also carry the images embedded in the
// scene file (GLB buffers, data URIs, FBX media), as a member
// "embeddedImages": [{"name": "*0", "data": BASE64 of the image file's
// bytes}, or {"name", "width", "height", "rgb": BASE64 of its texels}]. A
// scene loader refuses that member: the caller takes it out (zymexport
// --pages). Off by default.
void hostImportSetEmbeddedImages(bool keep);

// Both imports below run in a child process where the system has them: an
// importer that crashes on a damaged file makes the import fail with
// "... cannot be imported: the importer failed on this file (signal N)".

// What the import child may take before it is stopped: its memory in
// megabytes (resident and swapped out, beyond what the program held when the
// child began) and its time in seconds from its start; 0 for no limit. An
// import that passes one fails naming it ("tank.off: cannot be imported: the
// importer used more than its memory limit of 4096 MB and was stopped").
// The child never outlives the program, however the program ends (on Linux
// it is killed when its parent ends; on Windows it is the helper program
// zymimport.exe beside the library, in a job object that ends with the
// program and also holds it to the memory limit).
struct HostImportLimits {
    unsigned long memoryMB = 4096;
    double seconds = 60;
};
void hostImportSetLimits(const HostImportLimits &limits);
HostImportLimits hostImportGetLimits();

// Imports the scene file at path and writes its scene description (JSON
// text) into description. Image files in it are relative to the scene
// file's folder, as in a description file there. Positions (vertices and
// the moves of transforms) are brought to metres from the unit the file
// declares and multiplied by scale. Returns true on success;
// false with error set when the file cannot be read or imported ("tank.fbx:
// cannot be imported: " and Assimp's reason), has no mesh with faces, or
// its animation is too long; description is then left alone.
bool hostImportDescribe(const char *path, double scale, std::string &description,
                        std::string &error);

// The same from the bytes of a scene file in memory. formatHint is the
// extension that picks the reader ("obj", "gltf"); source names the data in
// messages. Files the scene refers to (materials, buffers) cannot be read;
// image files are kept as named.
bool hostImportDescribeMemory(const void *data, size_t size, const char *formatHint,
                              const char *source, double scale, std::string &description,
                              std::string &error);

#endif // HOSTIMPORT_H
