// tinygltf's implementation, which Debian's libtinygltf holds on Linux, for
// a build that cannot link that library. stb comes from stb.cpp, as the
// Linux library takes it from libstb.
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
