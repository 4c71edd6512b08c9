target_sources(varenta_host PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/log_plugin.cpp)
