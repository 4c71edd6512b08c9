target_sources(varenta_plugin_updater PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/endpoint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install.cpp
  ${CMAKE_CURRENT_LIST_DIR}/release.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/staged_package.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_plugin.cpp)
target_link_libraries(varenta_plugin_updater PRIVATE PkgConfig::LIBZIP)
target_link_libraries(varenta_plugin_updater PRIVATE CURL::libcurl)
