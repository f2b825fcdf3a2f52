# bench_dependencies: dependency requests of the loaded quillmark library on databases seeded
# through the XQuery stand-in; its peer walks the same link rows with plain SQLite.
add_dependencies(bench_dependencies quillmark)
target_include_directories(bench_dependencies PRIVATE ${CMAKE_SOURCE_DIR}/components/quillmark/public)
target_compile_definitions(bench_dependencies PRIVATE QM_COMPONENTS_DIR="${QM_COMPONENTS_DIR}")
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
target_link_libraries(bench_dependencies PRIVATE PkgConfig::SQLITE3)
