// The host side of the modeller stand-in: scenes read from scene description
// files (JSON, see docs/scene-format.md) or imported from other scene files
// (hostimport.h), and the interfaces an exporter is
// handed for them, the scene's timing, and what the stand-in records of the
// messages and assertion reports shown. Not part of the modeller's interface
// a plug-in sees (max.h); the host program and the tests use it.
#ifndef HOSTSCENE_H
#define HOSTSCENE_H

#include <string>
#include <vector>

#include "max.h"

struct HostScene;

// Reads the scene file at path: a scene description file when its name ends
// in ".json" (any letter case), else any scene file the importer reads (OBJ,
// FBX, glTF, COLLADA, ...; see hostimport.h). Image file names in it are
// taken relative to the file's folder. scale multiplies every position
// (vertices and the moves of transforms; of an imported file, in metres, see
// hostimport.h). Returns the scene, or null with
// error set to a message naming the place ("scene.json: nodes[2].parent: 7
// is not an earlier node", "tank.fbx: cannot be imported: ..."). The scene
// loaded last is the current one (see hostSceneMakeCurrent).
HostScene *hostSceneLoad(const char *path, std::string &error, double scale = 1.0);

// A scene description from text in memory; image files are relative to
// baseDir (the current folder when null or empty); source names the text in
// messages; scale as for hostSceneLoad.
HostScene *hostSceneParse(const char *text, size_t length, const char *baseDir,
                          const char *source, std::string &error, double scale = 1.0);

// What zymexport's --anim makes of a loaded scene's animation:
// - None drops it: every transform and offset holds what it has at the first
//   frame of the animation range, and the range is that one frame, so the
//   scene is exported still, as it stands at that frame.
// - Transform and Frames give the scene's animated object (the first node
//   the exporter collects, a mesh or a helper, whose transform or offset
//   changes; else the first node it collects) the user property
//   ANIM_TYPE = ANIM_TRANSFORM or ANIM_FRAMES, as if the artist had set it.
// Each first removes every ANIM_TYPE property the nodes have, so that the
// choice is the option's alone.
enum class HostAnimChoice { None, Transform, Frames };
struct HostAnimChange {
    bool dropped = false;    // None: some track moved or a property was removed
    std::string node;        // Transform, Frames: the node given the property
    bool given = false;      // whether a node was (none is when no node is collected)
};
HostAnimChange hostSceneChooseAnimation(HostScene *scene, HostAnimChoice choice);

// Releases the scene and everything in it. When it is the current scene the
// timing returns to 160 ticks per frame and 30 frames per second and the
// bitmap names are forgotten. Null is ignored.
void hostSceneRelease(HostScene *scene);

// Makes the scene current: GetTicksPerFrame and GetFrameRate answer its
// values and TheManager loads its bitmap names.
void hostSceneMakeCurrent(HostScene *scene);

// The file a bitmap name of the scene reads, as the user would name it from
// the current folder (the scene file's folder and the file the scene names,
// joined with /); empty when the name has no file.
std::string hostSceneImageFile(HostScene *scene, const std::string &mapName);

// Whether a path does not depend on the current folder: from the root
// ("/x"), and on Windows also from a drive ("C:\x", "Z:/x") or its root.
bool hostIsAbsolutePath(const std::string &path);

// FILE read from BASEDIR: BASEDIR/FILE, or FILE itself when it is empty,
// absolute, or BASEDIR is empty.
std::string hostResolvePath(const std::string &baseDir, const std::string &file);

// The modeller interface (current time, animation range) and the exporter
// interface (the scene's nodes) for the scene; owned by it.
Interface *hostSceneInterface(HostScene *scene);
ExpInterface *hostSceneExpInterface(HostScene *scene);

// Sets what GetTicksPerFrame and GetFrameRate answer.
void hostSetTiming(int ticksPerFrame, int frameRate);

// Number of assert1 reports since the process started.
int hostAssertCount();

// Message boxes shown through MessageBoxA while the stand-in's library is
// loaded: each is printed on standard error as "CAPTION: text" and kept here
// as that text (without the line end), oldest first.
const std::vector<std::string> &hostShownMessages();
void hostClearShownMessages();

#endif // HOSTSCENE_H
