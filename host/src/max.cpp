// The modeller's utilities, timing and meshes, and how the stand-in shows
// message boxes.
#include "max.h"

#include <cstdio>

#include "hostscene.h"

namespace {

int ticksPerFrame = 160;
int frameRate = 30;
int assertCount = 0;

std::vector<std::string> &shownMessages()
{
    static std::vector<std::string> messages;
    return messages;
}

} // namespace

void assert1(int line, const char *file)
{
    ++assertCount;
    fflush(stdout);
    fprintf(stderr, "assert1: %s line %d\n", file ? file : "", line);
    fflush(stderr);
}

int GetTicksPerFrame()
{
    return ticksPerFrame;
}

int GetFrameRate()
{
    return frameRate;
}

void hostSetTiming(int ticks, int rate)
{
    ticksPerFrame = ticks;
    frameRate = rate;
}

int hostAssertCount()
{
    return assertCount;
}

const std::vector<std::string> &hostShownMessages()
{
    return shownMessages();
}

void hostClearShownMessages()
{
    shownMessages().clear();
}

// The modeller's message boxes, for every module of the process (the
// platform's MessageBoxA hands them here): OK boxes print one line
// "CAPTION: text" on standard error and are kept; other boxes are left to the
// platform. (On Windows every function of the library is exported.)
#ifdef _WIN32
extern "C" int
#else
extern "C" __attribute__((visibility("default"))) int
#endif
platformShowMessageBox(const char *text, const char *caption, UINT style)
{
    if ((style & 0x0Fu) != MB_OK) return 0;
    std::string line = std::string(caption ? caption : "") + ": " + (text ? text : "");
    shownMessages().push_back(line);
    fflush(stdout);
    fprintf(stderr, "%s\n", line.c_str());
    fflush(stderr);
    return IDOK;
}

void Mesh::bind()
{
    verts = vertStore.empty() ? nullptr : vertStore.data();
    faces = faceStore.empty() ? nullptr : faceStore.data();
    tVerts = tVertStore.empty() ? nullptr : tVertStore.data();
    tvFace = tvFaceStore.empty() ? nullptr : tvFaceStore.data();
}

void Mesh::setNumVerts(int n)
{
    if (n < 0) n = 0;
    vertStore.resize((size_t)n);
    numVerts = n;
    bind();
}

void Mesh::setNumFaces(int n)
{
    if (n < 0) n = 0;
    faceStore.resize((size_t)n);
    numFaces = n;
    tvFaceStore.resize(numTVerts > 0 ? (size_t)n : 0);
    bind();
}

void Mesh::setNumTVerts(int n)
{
    if (n < 0) n = 0;
    tVertStore.resize((size_t)n);
    numTVerts = n;
    tvFaceStore.resize(n > 0 ? (size_t)numFaces : 0);
    bind();
}
