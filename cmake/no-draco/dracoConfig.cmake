# Stands in for Draco in the Windows build's Assimp (cmake/assimp-windows.cmake),
# whose Debian source asks for the system's Draco library unconditionally:
# that build leaves out Draco-compressed glTF meshes.
set(draco_FOUND TRUE)
set(DRACO_LIBRARIES "")
