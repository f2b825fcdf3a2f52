# The gfx area's outside libraries: ICU for code-page conversion, gdk-pixbuf's loaders for
# decoding images, libpng for encoding them, libwmf for playing metafiles.
pkg_check_modules(GFX_ICU REQUIRED IMPORTED_TARGET icu-uc)
pkg_check_modules(GFX_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
pkg_check_modules(GFX_PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(GFX_WMF REQUIRED IMPORTED_TARGET libwmf)
target_link_libraries(platform_gfx PUBLIC PkgConfig::GFX_ICU PkgConfig::GFX_PIXBUF PkgConfig::GFX_PNG
                      PkgConfig::GFX_WMF)
target_link_libraries(platform PRIVATE PkgConfig::GFX_ICU PkgConfig::GFX_PIXBUF PkgConfig::GFX_PNG
                      PkgConfig::GFX_WMF)
