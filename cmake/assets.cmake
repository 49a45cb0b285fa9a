# The embedded front end and icons: tools/embed_assets compresses every file of ui/ (and of icons/)
# into a table compiled into tillvane_core, so the program reads nothing from disk to serve them.
add_executable(embed_assets tools/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLI)

function(embed_folder folder function)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*)
  set(out ${CMAKE_BINARY_DIR}/generated/${function}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND embed_assets ${out} ${CMAKE_SOURCE_DIR}/${folder} ${function}
    DEPENDS embed_assets ${files}
    COMMENT "Embedding ${folder}/ (brotli)"
    VERBATIM)
  target_sources(tillvane_core PRIVATE ${out})
endfunction()

embed_folder(ui embedded_assets)
embed_folder(icons embedded_icons)
