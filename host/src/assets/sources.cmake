# Lookup and serving; the table itself is packed by embed.cmake into its own library.
target_sources(varenta_assets PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/asset_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/content_type.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lookup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/perfect_hash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request.cpp)
target_link_libraries(varenta_assets PRIVATE PkgConfig::BROTLI)
