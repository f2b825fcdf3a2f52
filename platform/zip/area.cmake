# The zip area's outside libraries: libzip for zip archives, zlib for the gzip streams.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
target_link_libraries(platform_zip PUBLIC PkgConfig::LIBZIP PkgConfig::ZLIB)
target_link_libraries(platform PRIVATE PkgConfig::LIBZIP PkgConfig::ZLIB)
# minizip reads the central-directory names as stored, which libzip does not keep. Its
# pkg-config include folder has a zip.h of its own that would hide libzip's, so only its
# libraries are taken and its headers are included as <minizip/unzip.h>.
pkg_check_modules(MINIZIP REQUIRED minizip)
target_link_libraries(platform_zip PUBLIC ${MINIZIP_LINK_LIBRARIES})
target_link_libraries(platform PRIVATE ${MINIZIP_LINK_LIBRARIES})
