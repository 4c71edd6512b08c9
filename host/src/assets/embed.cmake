# Packing a folder into an asset table.
#
# varenta_embed_assets(TARGET name DIR folder [FUNCTION function] [DEPENDS files...])
#
# Makes the static library `name`, which defines `assets::EmbeddedAssets assets::function()`
# (default `embedded`) over every file under `folder`. The files are found when CMake
# configures (a new or removed file configures again). A folder that a build step writes is
# not searched: DEPENDS names that step's outputs (e.g. its stamp file) instead. A changed
# file repacks the table and relinks what uses it; unchanged streams come from a cache in
# the build tree.
function(varenta_embed_assets)
  cmake_parse_arguments(ARG "" "TARGET;DIR;FUNCTION" "DEPENDS" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_DIR)
    message(FATAL_ERROR "varenta_embed_assets: TARGET and DIR are required")
  endif()
  if(NOT ARG_FUNCTION)
    set(ARG_FUNCTION embedded)
  endif()
  get_filename_component(dir "${ARG_DIR}" ABSOLUTE)
  string(MAKE_C_IDENTIFIER "varenta_assets_${ARG_TARGET}" symbol)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}")

  if(ARG_DEPENDS)
    set(files ${ARG_DEPENDS})
  else()
    file(GLOB_RECURSE files LIST_DIRECTORIES false CONFIGURE_DEPENDS "${dir}/*")
  endif()
  add_custom_command(
    OUTPUT ${out}/table.cpp ${out}/blob.S ${out}/paths.bin ${out}/streams.bin
    COMMAND varenta-embed --dir "${dir}" --out "${out}" --cache "${out}/cache" --symbol ${symbol}
            --function ${ARG_FUNCTION}
    DEPENDS varenta-embed ${files}
    COMMENT "Packing ${dir} into ${ARG_TARGET}"
    VERBATIM)
  # The assembler does not report .incbin inputs; name them.
  set_source_files_properties(${out}/blob.S PROPERTIES OBJECT_DEPENDS "${out}/paths.bin;${out}/streams.bin")
  add_library(${ARG_TARGET} STATIC ${out}/table.cpp ${out}/blob.S)
  target_link_libraries(${ARG_TARGET} PUBLIC varenta_assets)
endfunction()

# The web build that the executable serves.
varenta_embed_assets(TARGET varenta_embedded_assets DIR "${VARENTA_FRONTEND_DIST}")
