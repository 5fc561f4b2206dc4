# zym_add_model(): a scene exported with zymexport and built with Cleaver,
# as custom commands that redo only what changed. zymexport writes the rule
# of what each export read (--depfile), which CMake hands to make or Ninja
# (add_custom_command's DEPFILE), so a changed scene, MTL, texture or
# plug-in redoes only the models that read it.
#
#   zym_add_model(<name> SCENE <file> [PAGES] [ANIMATED]
#                 [EXPORT_DIR <dir>] [GAME_DIR <dir>] [OPTIONS <zymexport option>...])
#
# Makes the target <name> (built by default) for GAME_DIR/<name>.zym
# (default ${CMAKE_CURRENT_BINARY_DIR}/game), built by Cleaver from the export
# EXPORT_DIR/<name>.zym (default ${CMAKE_CURRENT_BINARY_DIR}/export) of SCENE
# (relative to the current source folder). PAGES exports with --pages and
# puts the page NAME.pcx beside the built model; ANIMATED says the scene
# writes an animation file NAME.ani, which goes there too. OPTIONS are
# passed to zymexport (--scale 100, --up y). Sets <name>_MODEL to the built
# model's path.
#
# The programs: ZYMEXPORT and CLEAVER when set, else found on PATH or in
# the package's bin.
cmake_minimum_required(VERSION 3.20) # DEPFILE with the Makefile generators

get_filename_component(_zym_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
find_program(ZYMEXPORT zymexport HINTS "${_zym_prefix}/bin")
find_program(CLEAVER cleaver HINTS "${_zym_prefix}/bin")

function(zym_add_model name)
  cmake_parse_arguments(PARSE_ARGV 1 ZYM "PAGES;ANIMATED" "SCENE;EXPORT_DIR;GAME_DIR" "OPTIONS")
  if(NOT ZYM_SCENE)
    message(FATAL_ERROR "zym_add_model(${name}): no SCENE given")
  endif()
  if(NOT ZYMEXPORT OR NOT CLEAVER)
    message(FATAL_ERROR "zym_add_model(${name}): zymexport or cleaver not found; set ZYMEXPORT and CLEAVER")
  endif()
  if(NOT ZYM_EXPORT_DIR)
    set(ZYM_EXPORT_DIR ${CMAKE_CURRENT_BINARY_DIR}/export)
  endif()
  if(NOT ZYM_GAME_DIR)
    set(ZYM_GAME_DIR ${CMAKE_CURRENT_BINARY_DIR}/game)
  endif()
  # Absolute paths throughout: the rule zymexport writes names the files as
  # it was given them, and make and Ninja then find them from anywhere.
  get_filename_component(scene "${ZYM_SCENE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(exportDir "${ZYM_EXPORT_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(gameDir "${ZYM_GAME_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  set(export ${exportDir}/${name}.zym)
  set(depfile ${exportDir}/${name}.d)
  set(written ${export})
  set(copied)
  set(flags ${ZYM_OPTIONS})
  if(ZYM_ANIMATED)
    list(APPEND written ${exportDir}/${name}.ani)
    list(APPEND copied ${exportDir}/${name}.ani)
  endif()
  if(ZYM_PAGES)
    list(APPEND flags --pages)
    list(APPEND written ${exportDir}/${name}.pcx ${exportDir}/${name}.bmp)
    list(APPEND copied ${exportDir}/${name}.pcx)
  endif()
  add_custom_command(OUTPUT ${written}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${exportDir}
    COMMAND ${ZYMEXPORT} ${flags} --depfile ${depfile} ${scene} ${export}
    DEPENDS ${scene}
    DEPFILE ${depfile}
    COMMENT "Exporting ${name}.zym"
    VERBATIM)
  # Cleaver builds only the model; its animation file and page go beside it.
  set(model ${gameDir}/${name}.zym)
  set(built ${model})
  set(copies)
  foreach(file ${copied})
    get_filename_component(base ${file} NAME)
    list(APPEND built ${gameDir}/${base})
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy ${file} ${gameDir}/${base})
  endforeach()
  add_custom_command(OUTPUT ${built}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gameDir}
    COMMAND ${CLEAVER} ${export} -q -o${gameDir}
    ${copies}
    DEPENDS ${written}
    COMMENT "Building ${name}.zym"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${built})
  set(${name}_MODEL ${model} PARENT_SCOPE)
endfunction()
