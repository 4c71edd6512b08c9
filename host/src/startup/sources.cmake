target_sources(varenta_startup PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/create_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run.cpp)
