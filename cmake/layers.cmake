# The host's layers: one static library each, built from the ground up.
#
# varenta_layer(NAME FOLDERS folder... [USES lower-layer...])
#
# Makes the static library NAME over the sources that each folder's sources.cmake adds to it,
# linked PRIVATE to the layers it USES. A layer may only use layers declared before it, so the
# layers form a chain from the ground up and cannot depend on each other in a circle. Every
# quoted include of a layer's sources and headers is then checked against what the layer may
# see (its own folders and those of the layers below it that it uses): an include of a higher
# or unrelated layer stops the configuration, naming the file and the include.

set_property(GLOBAL PROPERTY VARENTA_LAYER_FOLDERS "")

# The folder that a quoted include names: the longest declared folder it starts with.
function(_varenta_folder_of include out)
  get_property(all GLOBAL PROPERTY VARENTA_LAYER_FOLDERS)
  set(best "")
  foreach(folder IN LISTS all)
    string(LENGTH "${folder}" length)
    string(LENGTH "${best}" best_length)
    if(include MATCHES "^${folder}/" AND length GREATER best_length)
      set(best "${folder}")
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

function(varenta_layer name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;USES" ${ARGN})
  set(visible ${ARG_FOLDERS})
  foreach(lower IN LISTS ARG_USES)
    get_property(declared GLOBAL PROPERTY VARENTA_LAYER_${lower} SET)
    if(NOT declared)
      message(FATAL_ERROR "layer ${name} uses ${lower}, which is not a layer declared below it")
    endif()
    get_property(lower_visible GLOBAL PROPERTY VARENTA_LAYER_${lower})
    list(APPEND visible ${lower_visible})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set_property(GLOBAL PROPERTY VARENTA_LAYER_${name} "${visible}")
  set_property(GLOBAL APPEND PROPERTY VARENTA_LAYER_FOLDERS ${ARG_FOLDERS})
  set_property(GLOBAL APPEND PROPERTY VARENTA_LAYERS ${name})
  set_property(TARGET ${name} PROPERTY VARENTA_LAYER_FOLDERS "${ARG_FOLDERS}")

  target_link_libraries(${name} PRIVATE ${ARG_USES})
endfunction()

# varenta_layer_face(NAME FOLDER HEADERS header...)
#
# Of the lower layer's folder FOLDER, layer NAME may include only these headers: the narrow
# face that the lower layer shows it. Any other include of that folder stops the configuration.
function(varenta_layer_face name folder)
  cmake_parse_arguments(ARG "" "" "HEADERS" ${ARGN})
  string(MAKE_C_IDENTIFIER "${folder}" key)
  set_property(GLOBAL APPEND PROPERTY VARENTA_FACES_${name} ${folder})
  set_property(GLOBAL PROPERTY VARENTA_FACE_${name}_${key} ${ARG_HEADERS})
endfunction()

# Checks every layer's includes once all layers are declared (a folder's includes can only be
# mapped once every folder is known).
function(varenta_check_layers src_root)
  get_property(layers GLOBAL PROPERTY VARENTA_LAYERS)
  foreach(name IN LISTS layers)
    get_property(visible GLOBAL PROPERTY VARENTA_LAYER_${name})
    get_property(folders TARGET ${name} PROPERTY VARENTA_LAYER_FOLDERS)
    foreach(folder IN LISTS folders)
      file(GLOB files CONFIGURE_DEPENDS "${src_root}/${folder}/*.cpp" "${src_root}/${folder}/*.hpp"
           "${src_root}/${folder}/*.hpp.in")
      foreach(file IN LISTS files)
        file(STRINGS "${file}" includes REGEX "^#include \"")
        foreach(line IN LISTS includes)
          string(REGEX REPLACE "^#include \"([^\"]*)\".*" "\\1" include "${line}")
          _varenta_folder_of("${include}" target_folder)
          if(target_folder AND NOT target_folder IN_LIST visible)
            file(RELATIVE_PATH shown "${CMAKE_SOURCE_DIR}" "${file}")
            message(FATAL_ERROR "${shown} includes \"${include}\", but layer ${name} may use only: ${visible}")
          endif()
          get_property(faces GLOBAL PROPERTY VARENTA_FACES_${name})
          if(target_folder AND target_folder IN_LIST faces)
            string(MAKE_C_IDENTIFIER "${target_folder}" key)
            get_property(face GLOBAL PROPERTY VARENTA_FACE_${name}_${key})
            if(NOT include IN_LIST face)
              file(RELATIVE_PATH shown "${CMAKE_SOURCE_DIR}" "${file}")
              message(FATAL_ERROR "${shown} includes \"${include}\", but layer ${name} may include of "
                                  "${target_folder} only: ${face}")
            endif()
          endif()
        endforeach()
      endforeach()
    endforeach()
  endforeach()
endfunction()
