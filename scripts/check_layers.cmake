# The floor-plan check: no source file includes a header of a layer above its own, nor one of
# a folder that stands beside its own, nor a header private to another folder (named
# *_internal.h).
#   cmake -DROOT=<source folder> -DLAYERS=base,platform,...,tools -P check_layers.cmake
# LAYERS lists the layers from the ground up, as CMakeLists.txt keeps them; folders joined by
# "+" form one layer, folders joined by "|" stand side by side on the same level (neither may
# include the other). Tests (*_test.cc) and their helpers (*_test_support.*, tests/) may use
# every layer, since a test builds the whole program around what it tests.
string(REPLACE "," ";" layers "${LAYERS}")
set(level 0)
set(side 0)
set(all_folders "")
foreach(layer ${layers})
  string(REPLACE "|" ";" sides ${layer})
  foreach(s ${sides})
    string(REPLACE "+" ";" folders ${s})
    foreach(f ${folders})
      set(level_of_${f} ${level})
      set(side_of_${f} ${side})
      list(APPEND all_folders ${f})
    endforeach()
    math(EXPR side "${side} + 1")
  endforeach()
  math(EXPR level "${level} + 1")
endforeach()

set(arrows "")
foreach(folder ${all_folders})
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cc)
  list(FILTER files EXCLUDE REGEX "_test\\.cc$|_test_support\\.(h|cc)$")
  foreach(file ${files})
    file(STRINGS ${ROOT}/${file} includes REGEX "^#include \"[^/\"]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([^/\"]+)/.*" "\\1" target "${line}")
      if(DEFINED level_of_${target} AND level_of_${target} GREATER level_of_${folder})
        string(APPEND arrows "  ${file} includes ${target}/ (${line})\n")
      elseif(DEFINED level_of_${target} AND level_of_${target} EQUAL level_of_${folder}
             AND NOT side_of_${target} EQUAL side_of_${folder})
        string(APPEND arrows "  ${file} includes ${target}/, which stands beside it (${line})\n")
      endif()
      string(REGEX MATCH "^#include \"(.+)/[^/]+_internal\\.h\"" private "${line}")
      get_filename_component(own ${file} DIRECTORY)
      if(private AND NOT CMAKE_MATCH_1 STREQUAL own)
        string(APPEND arrows "  ${file} includes a header private to ${CMAKE_MATCH_1}/ (${line})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(arrows)
  message(FATAL_ERROR "Includes against the floor plan (${LAYERS}):\n${arrows}")
endif()
