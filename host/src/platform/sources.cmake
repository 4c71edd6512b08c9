target_sources(varenta_host PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/system.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fake/fake_backend.cpp)
# The fake backend decodes PNG images with libpng.
find_package(PNG REQUIRED)
target_link_libraries(varenta_host PUBLIC PNG::PNG)
