target_sources(varenta_plugin_log PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/log_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_plugin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/outputs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service.cpp)
