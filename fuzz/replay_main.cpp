// Runs a fuzz target once on every file of the folders and files named on the
// command line: the seed corpus and every input that once failed, as a test.
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

static bool readAll(const std::string &path, std::vector<uint8_t> *bytes) {
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) return false;
    bytes->clear();
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

static int replay(const std::string &path, int *count) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0; // an absent folder holds nothing
    if (S_ISDIR(st.st_mode)) {
        DIR *dir = opendir(path.c_str());
        if (!dir) return 1;
        std::vector<std::string> names;
        while (struct dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        closedir(dir);
        int failed = 0;
        for (const std::string &name : names) failed += replay(path + "/" + name, count);
        return failed;
    }
    std::vector<uint8_t> bytes;
    if (!readAll(path, &bytes)) {
        fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    fprintf(stderr, "replaying %s\n", path.c_str());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    ++*count;
    return 0;
}

int main(int argc, char **argv) {
    int failed = 0, count = 0;
    for (int i = 1; i < argc; i++) failed += replay(argv[i], &count);
    fprintf(stderr, "%d inputs replayed\n", count);
    return failed ? 1 : 0;
}
