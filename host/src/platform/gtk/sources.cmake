# The GTK 3 + WebKitGTK backend (X11): the only code that includes GTK or WebKit headers.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_get_variable(WEBKIT_LIBDIR webkit2gtk-4.1 libdir)
target_sources(varenta_gtk PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/gtk_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gtk_menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gtk_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gtk_webview.cpp)
target_link_libraries(varenta_gtk PUBLIC PkgConfig::X11)
# The runtime probe looks for WebKitGTK's web-process executable.
target_compile_definitions(varenta_gtk PRIVATE
  VARENTA_WEBKIT_WEB_PROCESS="${WEBKIT_LIBDIR}/webkit2gtk-4.1/WebKitWebProcess")
