target_sources(varenta_host PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_plugin.cpp)
target_link_libraries(varenta_host PUBLIC PkgConfig::LIBZIP)
