# bench_pptx: the presentation back end against libzip and libxml2 doing the same reads directly.
pkg_check_modules(BENCH_LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(BENCH_LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
target_link_libraries(bench_pptx PRIVATE PkgConfig::BENCH_LIBZIP PkgConfig::BENCH_LIBXML2)
