# The metadata benchmark's peer: exempi's file API called directly.
pkg_check_modules(EXEMPI REQUIRED IMPORTED_TARGET exempi-2.0)
target_link_libraries(bench_metadata PRIVATE PkgConfig::EXEMPI)
