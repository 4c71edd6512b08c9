target_sources(varenta_host PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/inner_size.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fake/fake_backend.cpp)
