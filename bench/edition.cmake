# bench_edition: editions through the loaded quillmark library, against libxml2, memcpy and
# exempi's own file update.
add_dependencies(bench_edition quillmark)
target_include_directories(bench_edition PRIVATE ${CMAKE_SOURCE_DIR}/components/quillmark/public)
target_compile_definitions(bench_edition PRIVATE QM_COMPONENTS_DIR="${QM_COMPONENTS_DIR}")
pkg_check_modules(EXEMPI REQUIRED IMPORTED_TARGET exempi-2.0)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
find_package(ZLIB REQUIRED)
target_link_libraries(bench_edition PRIVATE PkgConfig::EXEMPI PkgConfig::LIBXML2 ZLIB::ZLIB)
