// The implementations of stb_image and stb_image_write, which Debian's
// libstb holds on Linux, for a build that cannot link that library.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>
