/*
 * Reads the first bytes of a file into a head, or gives a reason in words why it cannot, and
 * renders the start of such a head as printable text without going back to the file.
 */
#include "InputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform.h"

int inputCheck(const char *path, const char *kind, InputHead *head, char *why, size_t whySize)
{
    // Cleared before the early returns, so a folder or a failed open leaves an empty head.
    head->length = 0;
    // A folder opens for reading on some systems and fails only at its
    // first read: asked first.
    if (platformIsFolder(path)) {
        snprintf(why, whySize, "is a folder");
        return 0;
    }
    FILE *file = platformFopen(path, "rb");
    if (file == NULL) {
        snprintf(why, whySize, "%s", strerror(errno));
        return 0;
    }
    head->length = fread(head->bytes, 1, sizeof head->bytes, file);
    // A short count is normal for a small file, so ferror decides; errno is saved before fclose
    // can change it.
    int failed = ferror(file) ? errno : 0;
    fclose(file);
    if (failed) {
        snprintf(why, whySize, "%s", strerror(failed));
        return 0;
    }
    if (head->length == 0) {
        snprintf(why, whySize, "empty file, not %s", kind);
        return 0;
    }
    return 1;
}

void inputQuote(const InputHead *head, char *out, size_t outSize)
{
    static const char hex[] = "0123456789abcdef";
    if (outSize == 0) return;
    size_t n = head->length < INPUT_SHOWN_BYTES ? head->length : INPUT_SHOWN_BYTES;
    // Room for the quotes and four characters a byte, at most.
    char text[2 + 4 * INPUT_SHOWN_BYTES + 1];
    size_t at = 0;
    text[at++] = '"';
    for (size_t i = 0; i < n; i++) {
        unsigned char c = head->bytes[i];
        if (c == '"' || c == '\\') {
            text[at++] = '\\';
            text[at++] = (char)c;
        } else if (c == '\t' || c == '\n' || c == '\r') {
            text[at++] = '\\';
            text[at++] = c == '\t' ? 't' : c == '\n' ? 'n' : 'r';
        } else if (c >= 0x20 && c < 0x7F) {
            text[at++] = (char)c;
        } else {
            text[at++] = '\\';
            text[at++] = 'x';
            // High half first: 0x1f gives 1, then 15, written as \x1f.
            text[at++] = hex[c >> 4];
            text[at++] = hex[c & 15];
        }
    }
    text[at++] = '"';
    text[at] = 0;
    // Passed as an argument because a % from the file stays unescaped; 19 bytes hold the longest
    // text, and a smaller out gets it cut.
    snprintf(out, outSize, "%s", text);
}
