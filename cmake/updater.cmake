# The update facility: libcurl for the HTTPS transfers, libsodium for minisign signatures.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl>=7.87)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(tillvane_core PUBLIC PkgConfig::CURL PkgConfig::SODIUM)

