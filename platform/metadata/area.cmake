# The metadata area's outside libraries: exempi for XMP and the binary kinds, libxml2 for the
# text kinds, libzip for the zip kinds, FreeType for fonts, GLib for base64 and name decoding.
pkg_check_modules(EXEMPI REQUIRED IMPORTED_TARGET exempi-2.0)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(GLIB2 REQUIRED IMPORTED_TARGET glib-2.0)
target_link_libraries(platform_metadata PUBLIC PkgConfig::EXEMPI PkgConfig::FREETYPE PkgConfig::LIBXML2
                      PkgConfig::LIBZIP PkgConfig::GLIB2)
target_link_libraries(platform PRIVATE PkgConfig::EXEMPI PkgConfig::FREETYPE PkgConfig::LIBXML2 PkgConfig::LIBZIP
                      PkgConfig::GLIB2)
