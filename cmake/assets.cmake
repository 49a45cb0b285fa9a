# The embedded front end and icons: tools/embed_assets compresses every file of ui/ (and of icons/)
# into a table compiled into the program, so it reads nothing from disk to serve them.
#
# The build settings of the pages and the program (cloud, sites, support texts, update feed and key)
# come from one JSON file: config/settings.json, or the file given with -DTILLVANE_SETTINGS=PATH.
set(TILLVANE_SETTINGS ${CMAKE_SOURCE_DIR}/config/settings.json CACHE FILEPATH
  "Build settings of the pages and the updater (JSON)")

add_executable(embed_assets tools/embed_assets.cpp)
target_include_directories(embed_assets PRIVATE src)
target_compile_definitions(embed_assets PRIVATE TILLVANE_VERSION="${PROJECT_VERSION}")
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLI nlohmann_json::nlohmann_json)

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

# add_build_settings(NAME SETTINGS.json OBJECT|STATIC): the front end's table with the settings
# written in, and the program's own settings. Everything else is the same for every build.
function(add_build_settings name settings kind)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*)
  set(dir ${CMAKE_BINARY_DIR}/generated/${name})
  add_custom_command(
    OUTPUT ${dir}/embedded_assets.cpp ${dir}/app_settings.cpp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND embed_assets ${dir}/embedded_assets.cpp ${CMAKE_SOURCE_DIR}/ui embedded_assets ${settings}
    COMMAND embed_assets --settings ${dir}/app_settings.cpp ${settings}
    DEPENDS embed_assets ${files} ${settings}
    COMMENT "Embedding ui/ with ${settings}"
    VERBATIM)
  add_library(${name} ${kind} ${dir}/embedded_assets.cpp ${dir}/app_settings.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(${name} PRIVATE TILLVANE_VERSION="${PROJECT_VERSION}")
endfunction()

# The shipped settings come with the core. A test build links another add_build_settings OBJECT
# library into its program: those definitions come first, so the linker takes none of these.
add_build_settings(tillvane_settings ${TILLVANE_SETTINGS} STATIC)
target_link_libraries(tillvane_core PUBLIC tillvane_settings)
embed_folder(icons embedded_icons)
