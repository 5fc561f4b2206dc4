// The files a run read, and the make rule that names them.
#include "hostdeps.h"

#include <algorithm>

namespace {

// Keeps one process-wide list of the paths a run read, without duplicates and in the order first
// noted, and separately builds the text of a make rule. The rule builder never looks at that list:
// its caller passes targets and prerequisites, and each name is escaped by hostDepfileWord.
std::vector<std::string> &filesRead()
{
    static std::vector<std::string> files;
    return files;
}

} // namespace

void hostNoteFileRead(const std::string &path)
{
    std::vector<std::string> &files = filesRead();
    if (path.empty() || std::find(files.begin(), files.end(), path) != files.end()) return;
    files.push_back(path);
}

// The reference is to the live list, so later notes and a forget show through it.
const std::vector<std::string> &hostFilesRead()
{
    return filesRead();
}

void hostForgetFilesRead()
{
    filesRead().clear();
}

bool hostDepfileWord(const std::string &path, std::string &word)
{
    word.clear();
    for (size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        switch (c) {
        // Make has no escape for a line break within a name.
        case '\n':
        case '\r':
            return false;
        case ' ':
        case '\t':
            // The backslashes before it stand for themselves: doubled, so
            // that the one added escapes the space alone.
            for (size_t j = i; j > 0 && path[j - 1] == '\\'; --j) word += '\\';
            word += '\\';
            break;
        case '#':
            word += '\\';
            break;
        case '$':
            word += '$';
            break;
        default:
            break;
        }
        word += c;
    }
    return !word.empty();
}

bool hostDepfileRule(const std::vector<std::string> &targets, const std::vector<std::string> &prerequisites,
                     std::string &text, std::string &error)
{
    text.clear();
    std::string word;
    for (size_t i = 0; i < targets.size(); ++i) {
        if (!hostDepfileWord(targets[i], word)) {
            error = "the file name \"" + targets[i] + "\" cannot be written in a dependency file";
            return false;
        }
        text += (i ? " " : "") + word;
    }
    text += ":";
    std::string empty; // the rules of the prerequisites but the first
    for (size_t i = 0; i < prerequisites.size(); ++i) {
        const std::string &p = prerequisites[i];
        if (!hostDepfileWord(p, word)) {
            error = "the file name \"" + p + "\" cannot be written in a dependency file";
            return false;
        }
        text += " \\\n  " + word;
        // A prerequisite with an empty rule of its own does not stop make once its file is
        // deleted. Prerequisites a and b give b: alone.
        if (i > 0) empty += "\n" + word + ":\n";
    }
    text += "\n" + empty;
    return true;
}
