# The header-only libraries of a Windows cross build (stb, CLI11, tinygltf,
# nlohmann-json) come from the build machine: Debian's packages. Only their
# own files are put on the include path (linked into the build folder), never
# the build machine's /usr/include. Debian's libstb and libtinygltf are Linux
# libraries, so their implementations are compiled here from the same
# headers (lib/headeronly).
#
# Defines the targets the Linux build finds as packages:
#   nlohmann_json::nlohmann_json, CLI11::CLI11  headers
#   PkgConfig::STB                              stb's headers (<stb/stb_image.h>)
#   stb_impl                                    stb_image and stb_image_write,
#                                               headers as <stb_image.h>
#   TinyGLTF::TinyGLTF                          tinygltf, with stb_impl
# and STB_INCLUDE_DIR, the folder of stb's headers.
find_path(HOST_JSON_DIR nlohmann/json.hpp NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(HOST_STB_DIR stb/stb_image.h NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(HOST_CLI11_DIR CLI/CLI.hpp NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(HOST_TINYGLTF_DIR tiny_gltf.h NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(HOST_HEADERS ${CMAKE_BINARY_DIR}/build-machine-headers)
file(MAKE_DIRECTORY ${HOST_HEADERS}/stb)
file(CREATE_LINK ${HOST_JSON_DIR}/nlohmann ${HOST_HEADERS}/nlohmann SYMBOLIC)
file(CREATE_LINK ${HOST_CLI11_DIR}/CLI ${HOST_HEADERS}/CLI SYMBOLIC)
file(CREATE_LINK ${HOST_TINYGLTF_DIR}/tiny_gltf.h ${HOST_HEADERS}/tiny_gltf.h SYMBOLIC)
foreach(h stb_image.h stb_image_write.h)
  file(CREATE_LINK ${HOST_STB_DIR}/stb/${h} ${HOST_HEADERS}/stb/${h} SYMBOLIC)
endforeach()
set(STB_INCLUDE_DIR ${HOST_HEADERS}/stb)

add_library(host_headers INTERFACE)
target_include_directories(host_headers SYSTEM INTERFACE ${HOST_HEADERS})
add_library(nlohmann_json::nlohmann_json ALIAS host_headers)
add_library(PkgConfig::STB ALIAS host_headers)
add_library(CLI11::CLI11 ALIAS host_headers)

add_library(stb_impl STATIC ${CMAKE_SOURCE_DIR}/lib/headeronly/stb.cpp)
target_include_directories(stb_impl SYSTEM PUBLIC ${STB_INCLUDE_DIR})

add_library(tinygltf_impl STATIC ${CMAKE_SOURCE_DIR}/lib/headeronly/tinygltf.cpp)
target_include_directories(tinygltf_impl SYSTEM PUBLIC ${HOST_HEADERS} ${STB_INCLUDE_DIR})
target_link_libraries(tinygltf_impl PUBLIC stb_impl)
add_library(TinyGLTF::TinyGLTF ALIAS tinygltf_impl)
