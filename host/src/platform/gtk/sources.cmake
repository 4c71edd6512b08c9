target_sources(varenta_gtk PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/gtk_backend.cpp)
