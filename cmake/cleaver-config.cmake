# find_package(cleaver): the programs of the package and zym_add_model()
# (ZymModel.cmake) for a project that builds its game's models.
include(${CMAKE_CURRENT_LIST_DIR}/ZymModel.cmake)
set(cleaver_FOUND TRUE)
