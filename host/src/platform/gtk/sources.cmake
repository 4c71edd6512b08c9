# The GTK 3 + WebKitGTK backend (X11): the only code that includes GTK or WebKit headers.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_get_variable(WEBKIT_LIBDIR webkit2gtk-4.1 libdir)
target_sources(varenta_gtk PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/gtk_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gtk_menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gtk_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gtk_webview.cpp)
target_link_libraries(varenta_gtk PRIVATE PkgConfig::GTK PkgConfig::X11)
# The runtime probe looks for WebKitGTK's web-process executable.
target_compile_definitions(varenta_gtk PRIVATE
  VARENTA_WEBKIT_WEB_PROCESS="${WEBKIT_LIBDIR}/webkit2gtk-4.1/WebKitWebProcess")

# The extension of WebKit's web processes that tells the web view which frame posted a web
# message. WebKit loads it from the folder "web-extensions" beside the executable. It runs in
# WebKit's own web process, which has no sanitizer runtime, so it is built without them.
pkg_check_modules(WEBKIT_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
add_library(varenta_frame_messages MODULE ${CMAKE_CURRENT_LIST_DIR}/web_extension/frame_messages.cpp)
set_target_properties(varenta_frame_messages PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "" CXX_VISIBILITY_PRESET hidden)
target_include_directories(varenta_frame_messages PRIVATE ${PROJECT_SOURCE_DIR}/host/src)
target_link_libraries(varenta_frame_messages PRIVATE PkgConfig::WEBKIT_EXTENSION)
varenta_warnings(varenta_frame_messages)

# varenta_web_extension_beside(TARGET): an executable that makes web views gets the
# extension in the folder beside it (one copy per output folder, kept up to date).
function(varenta_web_extension_beside target)
  string(MAKE_C_IDENTIFIER "${CMAKE_CURRENT_BINARY_DIR}" folder_id)
  set(copy_target web_extension_${folder_id})
  if(NOT TARGET ${copy_target})
    add_custom_command(
      OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/web-extensions/libvarenta_frame_messages.so
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/web-extensions
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:varenta_frame_messages> ${CMAKE_CURRENT_BINARY_DIR}/web-extensions/
      DEPENDS varenta_frame_messages
      VERBATIM)
    add_custom_target(${copy_target} DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/web-extensions/libvarenta_frame_messages.so)
  endif()
  add_dependencies(${target} ${copy_target})
endfunction()
