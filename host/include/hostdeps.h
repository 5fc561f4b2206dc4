// What a run reads, for zymexport --depfile: each reader of the stand-in
// notes the files it opened (the scene description, the files the importer
// opened, the bitmaps whose headers the exporter had read), and the host
// writes them as a make rule. Host side only.
#ifndef HOSTDEPS_H
#define HOSTDEPS_H

#include <string>
#include <vector>

// Notes that the run read the file at path (as it was opened); a path noted
// before is not noted again. Empty paths are ignored.
void hostNoteFileRead(const std::string &path);

// Every file noted, in the order first noted.
const std::vector<std::string> &hostFilesRead();

// Forgets them.
void hostForgetFilesRead();

// The path as a word of a make rule, as compilers write their dependency
// files: a space or tab preceded by a backslash (and the backslashes right
// before it doubled), "#" as "\#", "$" as "$$". False for a path with a line
// end, which no rule can hold.
bool hostDepfileWord(const std::string &path, std::string &word);

// The rule "TARGETS: PREREQUISITES" (the first target the main one), one
// prerequisite a line after a backslash, ending in a line end; then, as
// compilers' -MP do, an empty rule of each prerequisite but the first (the
// scene), so that a file the scene no longer reads, once gone, makes make
// redo the export instead of stopping. False, with error naming the path,
// when a path cannot be written in a rule.
bool hostDepfileRule(const std::vector<std::string> &targets, const std::vector<std::string> &prerequisites,
                     std::string &text, std::string &error);

#endif // HOSTDEPS_H
