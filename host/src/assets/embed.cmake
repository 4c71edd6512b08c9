# The embedded asset table packed from the web build. Placeholder: an empty table.
add_library(varenta_embedded_assets STATIC ${CMAKE_CURRENT_LIST_DIR}/embedded_empty.cpp)
target_link_libraries(varenta_embedded_assets PUBLIC varenta_host)
