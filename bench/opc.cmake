# bench_opc: OPC packages from the loaded qoz library against libzip and libxml2 directly.
pkg_check_modules(BENCH_LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(BENCH_LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
add_dependencies(bench_opc qoz)
target_include_directories(bench_opc PRIVATE ${CMAKE_SOURCE_DIR}/components/qoz/public)
target_link_libraries(bench_opc PRIVATE PkgConfig::BENCH_LIBZIP PkgConfig::BENCH_LIBXML2)
target_compile_definitions(bench_opc PRIVATE QM_COMPONENTS_DIR="${QM_COMPONENTS_DIR}")
