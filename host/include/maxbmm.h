// The modeller's bitmap manager: bitmaps are named as the modeller reports
// them (for example C:\maps\Wall.bmp); the manager loads them to learn their
// size. In the stand-in each name is registered with the image file to read
// (by the scene loader), and a load reads that file's header.
#ifndef MAXBMM_H
#define MAXBMM_H

#include <string>

#include "platform.h"

typedef unsigned short BMMRES;
#define BMMRES_SUCCESS 0
#define BMMRES_FILENOTFOUND 1 // the name has no image file, or the file is missing
#define BMMRES_INVALIDFORMAT 2 // the file is no image the manager can read

// Describes a bitmap to load: its name, and after a load its size.
class BitmapInfo {
public:
    BitmapInfo() : width(0), height(0) {}
    // The name as the modeller reports it; copied.
    void SetName(const char *name) { this->name = name ? name : ""; }
    const char *Name() const { return name.c_str(); }
    // Pixels; 0 until a load succeeded.
    int Width() const { return width; }
    int Height() const { return height; }
    void SetWidth(int w) { width = w; }
    void SetHeight(int h) { height = h; }

private:
    std::string name;
    int width, height;
};

// A loaded bitmap. Owned by whoever loaded it; released with DeleteThis.
class Bitmap {
public:
    Bitmap(int width, int height) : width(width), height(height) {}
    virtual ~Bitmap() {}
    int Width() const { return width; }
    int Height() const { return height; }
    void DeleteThis() { delete this; }

private:
    int width, height;
};

class BitmapManager {
public:
    virtual ~BitmapManager() {}
    // Loads the bitmap that info names: the file registered for the name
    // (compared exactly, else without regard to ASCII letter case), of which
    // only the header is read (BMP, PNG, TGA, JPEG, GIF, PSD, PNM: the kinds
    // stb_image reads; not PCX). Returns a new Bitmap the
    // caller releases with DeleteThis, and sets info's width and height; null
    // when the name has no file, the file is missing or cannot be read as an
    // image, with status (when given) telling which.
    virtual Bitmap *Load(BitmapInfo *info, BMMRES *status = nullptr) = 0;
};

// The modeller's one bitmap manager; never null.
extern BitmapManager *TheManager;

// Host side (not part of the modeller's interface): the scene loader's
// registry of bitmap names and image files.
// Makes name stand for the image file path (replacing an earlier entry of the
// same exact name).
void bmmRegisterImage(const char *name, const char *path);
// Forgets every registered name.
void bmmClearImages();
// The image size from the file's header; false when the file is missing or
// no image stb_image can read (width and height are then left alone).
bool bmmImageSize(const char *path, int *width, int *height);

#endif // MAXBMM_H
