// zymexport SCENE OUT.zym: exports a scene description file with Kestrel.dle.
#include <cstdio>

int main(int, char **)
{
    fprintf(stderr, "zymexport: not written yet\n");
    return 2;
}
