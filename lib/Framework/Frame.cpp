// Whole-file loading and saving, string hashes, path splitting, guarded
// percentages and system error texts.
#include "Frame.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "Debug.h"
#include "Mem.h"

// Reads whole files into memory with a zero after the data, writes whole files, and supplies
// hashes, path and percentage helpers. frameLoadFile allocates a block the caller must FREE, while
// frameLoadFileToBuffer fills memory the caller already has. Failed loads and saves are reported
// through DBERROR and return FALSE. System error texts share one static buffer, which the next
// call of frameSystemErrorText overwrites.
BOOL frameLoadFile(const char *name, char **buffer, uint32_t *size)
{
    FILE *file = platformFopen(name, "rb");
    if (!file) {
        DBERROR("Couldn't open %s", name);
        return FALSE;
    }
    // The file is read in one piece into its own block: a stream buffer
    // would only be one more copy (and one more allocation).
    setvbuf(file, NULL, _IONBF, 0);
    if (fseek(file, 0, SEEK_END) != 0) {
        fclose(file);
        DBERROR("SEEK_END failed for %s", name);
        return FALSE;
    }
    long length = ftell(file);
    // The largest accepted length is 0xFFFFFFFE, so the length plus the extra zero byte still fits
    // in 32 bits.
    if (length < 0 || (unsigned long)length >= 0xFFFFFFFFul) {
        fclose(file);
        DBERROR("SEEK_END failed for %s", name);
        return FALSE;
    }
    if (fseek(file, 0, SEEK_SET) != 0) {
        fclose(file);
        DBERROR("SEEK_SET failed for %s", name);
        return FALSE;
    }
    char *data = (char *)MALLOC((size_t)length + 1);
    if (!data) {
        fclose(file);
        DBERROR("Out of memory");
        return FALSE;
    }
    if (fread(data, 1, (size_t)length, file) != (size_t)length) {
        fclose(file);
        FREE(data);
        DBERROR("Read failed for %s", name);
        return FALSE;
    }
    // The outputs are set only after this point, so a failed load leaves the caller's buffer and
    // size as they were.
    if (fclose(file) != 0) {
        FREE(data);
        DBERROR("Close failed for %s", name);
        return FALSE;
    }
    data[length] = 0;
    *buffer = data;
    *size = (uint32_t)length;
    return TRUE;
}

BOOL frameLoadFileToBuffer(const char *name, char *buffer, unsigned bufferSize, uint32_t *size)
{
    HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        DBERROR("Couldn't open %s\n%s", name, frameSystemErrorText(code));
        return FALSE;
    }
    // GetFileSize reports failure as 0xFFFFFFFF, which no bufferSize exceeds, so the size test
    // refuses that case too.
    DWORD length = GetFileSize(file, NULL);
    // The terminating zero must fit as well.
    if (length >= bufferSize) {
        CloseHandle(file);
        DBERROR("file too big !!:%s size %d\n", name, (int)length);
        return FALSE;
    }
    DWORD got = 0;
    if (!ReadFile(file, buffer, length, &got, NULL) || got != length) {
        // The code is taken before CloseHandle, which could replace it.
        DWORD code = GetLastError();
        CloseHandle(file);
        DBERROR("Couldn't read data from %s\n%s", name, frameSystemErrorText(code));
        return FALSE;
    }
    buffer[length] = 0;
    *size = length;
    if (!CloseHandle(file)) {
        DWORD code = GetLastError();
        DBERROR("Couldn't close %s\n%s", name, frameSystemErrorText(code));
        return FALSE;
    }
    return TRUE;
}

BOOL frameSaveFile(const char *name, const char *buffer, uint32_t size)
{
    FILE *file = platformFopen(name, "wb");
    if (!file) {
        DBERROR("Couldn't open %s", name);
        return FALSE;
    }
    // An empty buffer leaves an empty file; there is no element to write.
    if (size > 0 && fwrite(buffer, size, 1, file) != 1) {
        DWORD code = GetLastError();
        fclose(file);
        DBERROR("Write failed for %s: %s", name, frameSystemErrorText(code));
        return FALSE;
    }
    // Buffered data may be written only here, so a late write error shows up as a failed close.
    if (fclose(file) != 0) {
        DBERROR("Close failed for %s", name);
        return FALSE;
    }
    return TRUE;
}

// The ELF symbol hash; bytes count as signed values.
uint32_t frameHashString(const char *String)
{
    assert(String!=NULL);
    assert(*String!=0x0);
    uint32_t h = 0;
    for (const char *c = String; *c; c++) {
        // A byte from 0x80 up is negative: 0xE9 alone gives 0xFFFFFFE9, which the next step folds
        // to 0x0FFFFF19. The ASCII text "ab" gives 97, then 97 * 16 + 98 = 1650.
        h = (h << 4) + (uint32_t)(int32_t)(int8_t)*c;
        uint32_t g = h & 0xF0000000u;
        if (g != 0) h = (h ^ (g >> 24)) & 0x0FFFFFFFu;
    }
    return h;
}

// The same hash over (byte & 0xDF), which folds ASCII lower case onto upper
// case (and also moves digits and punctuation).
uint32_t frameHashStringNoCase(const char *String)
{
    assert(String!=NULL);
    assert(*String!=0x0);
    uint32_t h = 0;
    for (const char *c = String; *c; c++) {
        // 'a' (0x61) and 'A' (0x41) both count as 0x41, while '1' (0x31) counts as 0x11.
        h = (h << 4) + (uint32_t)((unsigned char)*c & 0xDF);
        uint32_t g = h & 0xF0000000u;
        if (g != 0) h = (h ^ (g >> 24)) & 0x0FFFFFFFu;
    }
    return h;
}

// Gives the index of the last dot and of the last backslash, or -1 for none; either output may be
// null. For "a\b.txt" the dot is 3 and the slash 1. The two searches are independent, so the dot
// may lie before the slash.
void frameSplitPath(const char *path, int *dot, int *slash)
{
    int length = (int)strlen(path);
    int lastDot = -1, lastSlash = -1;
    for (int i = length; i >= 0 && lastDot < 0; i--)
        if (path[i] == '.') lastDot = i;
    for (int i = length; i >= 0 && lastSlash < 0; i--)
        if (path[i] == '\\') lastSlash = i;
    if (dot) *dot = lastDot;
    if (slash) *slash = lastSlash;
}

int framePercent(const char *file, int line, int a, int b)
{
    // The product is formed in 64 bits, so a large a does not overflow before the division. The
    // quotient is cut toward zero: 3 of 8 gives 300 / 8 = 37.
    if (b != 0) return (int)((long long)a * 100 / b);
    DBPRINTF("Divide by 0 (PERCENT) in %s,line %d\n", file, line);
    return 100;
}

int framePerNum(const char *file, int line, int range, int a, int b)
{
    // With range 256, 1 of 3 gives 85; a zero divisor yields the full range instead.
    if (b != 0) return (int)((long long)range * a / b);
    DBPRINTF("Divide by 0 (PERNUM) in %s,line %d\n", file, line);
    return range;
}

const char *frameSystemErrorText(DWORD code)
{
    static char text[256];
    platformErrorText(code, text, 255);
    return text;
}
