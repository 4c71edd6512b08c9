target_sources(varenta_shell PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/asset_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/async_runtime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/channel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/group_app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/group_event.cpp
  ${CMAKE_CURRENT_LIST_DIR}/group_image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/group_menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/group_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/group_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/groups.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ipc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_geometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows.cpp)

# The page scripts, embedded as string constants. A changed script re-runs configuration.
block(SCOPE_FOR VARIABLES)
  set(names ipc_object bootstrap transport metadata core path_constants drag_region devtools_key)
  set(text "// Generated from host/src/shell/scripts/*.js; do not edit.\n#include \"shell/page_scripts.hpp\"\n\nnamespace shell::scripts {\n")
  foreach(name IN LISTS names)
    set(file ${CMAKE_CURRENT_LIST_DIR}/scripts/${name}.js)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} content)
    string(APPEND text "extern const std::string_view ${name} = R\"varenta_js(${content})varenta_js\";\n")
  endforeach()
  string(APPEND text "}  // namespace shell::scripts\n")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/generated/shell/page_scripts.cpp)
  file(WRITE ${out}.new "${text}")
  configure_file(${out}.new ${out} COPYONLY)
  target_sources(varenta_shell PRIVATE ${out})
endblock()
