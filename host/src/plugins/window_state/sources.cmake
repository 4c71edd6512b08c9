target_sources(varenta_plugin_window_state PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/state_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_state_plugin.cpp)
