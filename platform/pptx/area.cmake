# The presentation back end reads packages with libzip and their XML parts with libxml2.
pkg_check_modules(PPTX_LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(PPTX_LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
target_link_libraries(platform_pptx PUBLIC PkgConfig::PPTX_LIBZIP PkgConfig::PPTX_LIBXML2)
target_link_libraries(platform PRIVATE PkgConfig::PPTX_LIBZIP PkgConfig::PPTX_LIBXML2)
