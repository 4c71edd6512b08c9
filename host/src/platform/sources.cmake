target_sources(varenta_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/inner_size.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_body.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system.cpp)
