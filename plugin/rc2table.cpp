// Build step: turns the STRINGTABLE of a resource script into the C++ table
// that this platform's LoadStringA reads, so the texts live in the script alone.
//
//   rc2table SCRIPT.rc HEADER.h OUT.cpp
//
// The header supplies "#define NAME NUMBER" lines for the ids the script names.
// The script's LANGUAGE statement (primary, sub) gives the language of the
// entries (1033 when there is none). Strings follow the resource compiler's
// rules: "" is a quote, and \n, \t, \\ and \" are escapes. Exits with 1 and a
// message naming the line on anything it cannot read.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

struct Entry {
    unsigned id;
    unsigned language;
    std::string text;
};

static bool fail(const std::string &where, int line, const std::string &what)
{
    fprintf(stderr, "rc2table: %s:%d: %s\n", where.c_str(), line, what.c_str());
    return false;
}

static bool readLines(const std::string &path, std::vector<std::string> &lines)
{
    std::ifstream in(path);
    if (!in) return fail(path, 0, "cannot open");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return true;
}

// Removes a // comment that is not inside a string.
static std::string stripComment(const std::string &line)
{
    bool quoted = false;
    for (size_t i = 0; i < line.size(); i++) {
        if (line[i] == '"') quoted = !quoted;
        else if (!quoted && line[i] == '/' && i + 1 < line.size() && line[i + 1] == '/')
            return line.substr(0, i);
    }
    return line;
}

static std::string trim(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

static bool parseNumber(const std::string &s, unsigned &value)
{
    if (s.empty()) return false;
    char *end = nullptr;
    unsigned long v = strtoul(s.c_str(), &end, 0);
    if (*end != '\0' || v > 0xFFFFul) return false;
    value = (unsigned)v;
    return true;
}

static bool readDefines(const std::string &path, std::map<std::string, unsigned> &ids)
{
    std::vector<std::string> lines;
    if (!readLines(path, lines)) return false;
    for (size_t n = 0; n < lines.size(); n++) {
        std::istringstream words(stripComment(lines[n]));
        std::string directive, name, value;
        words >> directive >> name >> value;
        if (directive != "#define" || value.empty()) continue;
        unsigned number;
        if (!parseNumber(value, number)) return fail(path, (int)n + 1, "id is not a number: " + value);
        ids[name] = number;
    }
    return true;
}

// Reads a quoted string starting at line[pos] == '"'.
static bool readString(const std::string &line, size_t pos, std::string &text, size_t &after)
{
    text.clear();
    size_t i = pos + 1;
    for (;;) {
        if (i >= line.size()) return false;
        char c = line[i];
        if (c == '"') {
            if (i + 1 < line.size() && line[i + 1] == '"') { text += '"'; i += 2; continue; }
            after = i + 1;
            return true;
        }
        if (c == '\\' && i + 1 < line.size()) {
            char e = line[i + 1];
            if (e == 'n') text += '\n';
            else if (e == 't') text += '\t';
            else if (e == '\\') text += '\\';
            else if (e == '"') text += '"';
            else return false;
            i += 2;
            continue;
        }
        text += c;
        i++;
    }
}

static bool readScript(const std::string &path, const std::map<std::string, unsigned> &ids,
                       std::vector<Entry> &entries)
{
    std::vector<std::string> lines;
    if (!readLines(path, lines)) return false;
    unsigned language = 1033;
    enum { OUTSIDE, HEADER, INSIDE } state = OUTSIDE;
    for (size_t n = 0; n < lines.size(); n++) {
        int lineNo = (int)n + 1;
        std::string line = trim(stripComment(lines[n]));
        if (line.empty() || line[0] == '#') continue;
        if (state == OUTSIDE) {
            if (line.compare(0, 8, "LANGUAGE") == 0) {
                int primary, sub;
                if (sscanf(line.c_str() + 8, " %i , %i", &primary, &sub) != 2 || primary < 0 || sub < 0)
                    return fail(path, lineNo, "cannot read LANGUAGE");
                language = ((unsigned)sub << 10) | (unsigned)primary;
            } else if (line == "STRINGTABLE") {
                state = HEADER;
            } else {
                return fail(path, lineNo, "unexpected statement: " + line);
            }
        } else if (state == HEADER) {
            if (line != "BEGIN" && line != "{") return fail(path, lineNo, "BEGIN expected");
            state = INSIDE;
        } else {
            if (line == "END" || line == "}") { state = OUTSIDE; continue; }
            size_t quote = line.find('"');
            if (quote == std::string::npos) return fail(path, lineNo, "string expected");
            std::string key = trim(line.substr(0, quote));
            if (!key.empty() && key.back() == ',') key = trim(key.substr(0, key.size() - 1));
            unsigned id;
            if (!parseNumber(key, id)) {
                auto found = ids.find(key);
                if (found == ids.end()) return fail(path, lineNo, "unknown id: " + key);
                id = found->second;
            }
            Entry entry{id, language, ""};
            size_t after = 0;
            if (!readString(line, quote, entry.text, after) || !trim(line.substr(after)).empty())
                return fail(path, lineNo, "bad string");
            for (const Entry &e : entries)
                if (e.id == id && e.language == language) return fail(path, lineNo, "id given twice: " + key);
            entries.push_back(entry);
        }
    }
    if (state != OUTSIDE) return fail(path, (int)lines.size(), "STRINGTABLE not ended");
    return true;
}

// The text as a C string literal.
static std::string literal(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') { out += '\\'; out += (char)c; }
        else if (c >= 0x20 && c < 0x7F) out += (char)c;
        else { char buf[8]; snprintf(buf, sizeof buf, "\\%03o", c); out += buf; }
    }
    return out + "\"";
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: rc2table SCRIPT.rc HEADER.h OUT.cpp\n");
        return 1;
    }
    std::map<std::string, unsigned> ids;
    std::vector<Entry> entries;
    if (!readDefines(argv[2], ids) || !readScript(argv[1], ids, entries)) return 1;
    std::string script = argv[1];
    size_t slash = script.find_last_of("/\\");
    if (slash != std::string::npos) script = script.substr(slash + 1);
    std::string out = "// Generated from " + script + " by rc2table; do not edit.\n"
                      "#include \"platform.h\"\n\n"
                      "extern \"C\" __attribute__((visibility(\"default\"))) const PlatformString platformStringTable[] = {\n";
    for (const Entry &e : entries)
        out += "    {" + std::to_string(e.id) + ", " + std::to_string(e.language) + ", " + literal(e.text) + "},\n";
    out += "    {0, 0, nullptr},\n};\n";
    FILE *f = fopen(argv[3], "w");
    if (!f) { fprintf(stderr, "rc2table: cannot create %s\n", argv[3]); return 1; }
    bool ok = fputs(out.c_str(), f) >= 0;
    ok = fclose(f) == 0 && ok;
    if (!ok) { fprintf(stderr, "rc2table: cannot write %s\n", argv[3]); return 1; }
    return 0;
}
