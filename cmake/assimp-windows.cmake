# The Open Asset Import Library for the Windows cross build, from Debian's
# source packages of assimp and zlib that scripts/setup.sh --windows unpacks
# into .tools/src (Debian has no Windows build of either). Built once per
# build folder, at the first build, as static libraries of the same version
# as the Linux build's libassimp: every importer that Debian's library has,
# no exporters, tools, samples or tests. zlib and minizip's unzip come from
# Debian's zlib source, since Debian's assimp source leaves out its bundled
# copies. Neither is built with this project's warning flags.
# Defines the imported target assimp::assimp and sets assimp_FOUND.
include(ExternalProject)

set(CLEAVER_ASSIMP_SOURCE ${CMAKE_SOURCE_DIR}/.tools/src/assimp CACHE PATH
    "Debian's assimp source, unpacked (scripts/setup.sh --windows)")
set(CLEAVER_ZLIB_SOURCE ${CMAKE_SOURCE_DIR}/.tools/src/zlib CACHE PATH
    "Debian's zlib source, unpacked (scripts/setup.sh --windows)")
foreach(file ${CLEAVER_ASSIMP_SOURCE}/code/CMakeLists.txt ${CLEAVER_ZLIB_SOURCE}/contrib/minizip/unzip.c)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} is missing: scripts/setup.sh --windows fetches Debian's assimp and zlib "
                        "sources (or configure with -DCLEAVER_WINDOWS_IMPORT=OFF for a build without the importer)")
  endif()
endforeach()
# utf8cpp is header-only: Debian's libutfcpp-dev, and only its own folder.
find_path(CLEAVER_UTF8CPP_DIR utf8.h PATHS /usr/include/utf8cpp NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)

# The toolchain file as given to this build, which may be relative to the
# build folder or the source.
get_filename_component(toolchain ${CMAKE_TOOLCHAIN_FILE} ABSOLUTE BASE_DIR ${CMAKE_BINARY_DIR})
if(NOT EXISTS ${toolchain})
  get_filename_component(toolchain ${CMAKE_TOOLCHAIN_FILE} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
endif()

set(deps ${CMAKE_BINARY_DIR}/assimp)
set(deps_prefix ${deps}/install)
# The cross compiler and the build type of this build; our flags stay out.
set(deps_args
  -DCMAKE_TOOLCHAIN_FILE=${toolchain}
  -DCMAKE_INSTALL_PREFIX=${deps_prefix}
  -DCMAKE_FIND_ROOT_PATH=/usr/x86_64-w64-mingw32$<SEMICOLON>${deps_prefix}
  -DCMAKE_BUILD_TYPE=Release)

ExternalProject_Add(zlib_minizip_windows
  PREFIX ${deps}/zlib
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/cmake/zlib-minizip
  CMAKE_ARGS ${deps_args} -DZLIB_SOURCE=${CLEAVER_ZLIB_SOURCE}
  BUILD_BYPRODUCTS ${deps_prefix}/lib/libz.a ${deps_prefix}/lib/libminizip.a)

# -O2 and assertions kept, as Debian builds its library (Assimp's own MinGW
# flags ask for -O3), so that both builds compute alike; C99 formatted
# print as in the rest of the build.
ExternalProject_Add(assimp_windows
  PREFIX ${deps}/assimp
  SOURCE_DIR ${CLEAVER_ASSIMP_SOURCE}
  DEPENDS zlib_minizip_windows
  CMAKE_ARGS ${deps_args}
    -DCMAKE_CXX_FLAGS_RELEASE=-O2
    -DCMAKE_C_FLAGS_RELEASE=-O2
    "-DCMAKE_CXX_FLAGS=-D__USE_MINGW_ANSI_STDIO=1 -isystem ${CLEAVER_UTF8CPP_DIR}"
    -DCMAKE_C_FLAGS=-D__USE_MINGW_ANSI_STDIO=1
    -DBUILD_SHARED_LIBS=OFF
    -DASSIMP_NO_EXPORT=ON
    -DASSIMP_BUILD_ALL_EXPORTERS_BY_DEFAULT=OFF
    -DASSIMP_BUILD_ASSIMP_TOOLS=OFF
    -DASSIMP_BUILD_SAMPLES=OFF
    -DASSIMP_BUILD_TESTS=OFF
    -DASSIMP_BUILD_DOCS=OFF
    -DASSIMP_BUILD_ZLIB=OFF
    -DASSIMP_BUILD_DRACO=OFF
    -Ddraco_DIR=${CMAKE_SOURCE_DIR}/cmake/no-draco
    -DASSIMP_INSTALL_PDB=OFF
    -DASSIMP_WARNINGS_AS_ERRORS=OFF
    -DASSIMP_BUILD_ARCHITECTURE=amd64
    -DZLIB_INCLUDE_DIR=${deps_prefix}/include
    -DZLIB_LIBRARY=${deps_prefix}/lib/libz.a
  # minizip through pkg-config, from the folder above only.
  CMAKE_COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${deps_prefix}/lib/pkgconfig PKG_CONFIG_PATH=
                ${CMAKE_COMMAND}
  BUILD_BYPRODUCTS ${deps_prefix}/lib/libassimp.a)

file(MAKE_DIRECTORY ${deps_prefix}/include)
add_library(assimp::assimp STATIC IMPORTED GLOBAL)
set_target_properties(assimp::assimp PROPERTIES
  IMPORTED_LOCATION ${deps_prefix}/lib/libassimp.a
  INTERFACE_INCLUDE_DIRECTORIES ${deps_prefix}/include
  INTERFACE_LINK_LIBRARIES "${deps_prefix}/lib/libminizip.a;${deps_prefix}/lib/libz.a")
add_dependencies(assimp::assimp assimp_windows)
set(assimp_FOUND TRUE)
