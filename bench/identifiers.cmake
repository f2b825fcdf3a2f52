# bench_identifiers: the file identifier service of the loaded quillmark library; its peer is
# RapidJSON (header-only) over std::unordered_map.
add_dependencies(bench_identifiers quillmark)
target_include_directories(bench_identifiers PRIVATE ${CMAKE_SOURCE_DIR}/components/quillmark/public)
target_compile_definitions(bench_identifiers PRIVATE QM_COMPONENTS_DIR="${QM_COMPONENTS_DIR}")
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
target_include_directories(bench_identifiers SYSTEM PRIVATE ${RAPIDJSON_INCLUDE_DIR})
