# bench_archives: the archive writer and the compressing entry of the loaded quillmark library,
# beside zip, gzip and zlib.
add_dependencies(bench_archives quillmark)
target_include_directories(bench_archives PRIVATE ${CMAKE_SOURCE_DIR}/components/quillmark/public)
target_compile_definitions(bench_archives PRIVATE QM_COMPONENTS_DIR="${QM_COMPONENTS_DIR}")
find_package(ZLIB REQUIRED)
target_link_libraries(bench_archives PRIVATE ZLIB::ZLIB)
