# The embedded front end: tools/embed_assets compresses every file of ui/ into a table that is
# compiled into tillvane_core, so the program reads nothing from disk to serve its pages.
add_executable(embed_assets tools/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLI)

file(GLOB_RECURSE UI_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*)
set(ASSET_TABLE ${CMAKE_BINARY_DIR}/generated/asset_table.cpp)
add_custom_command(
  OUTPUT ${ASSET_TABLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND embed_assets ${ASSET_TABLE} ${CMAKE_SOURCE_DIR}/ui
  DEPENDS embed_assets ${UI_FILES}
  COMMENT "Embedding ui/ (brotli)"
  VERBATIM)
target_sources(tillvane_core PRIVATE ${ASSET_TABLE})
