# bench_hslf: the slide show of the loaded qoz library on LibreOffice-made decks, against a plain
# header walk and a plain stream copy over the same bytes.
add_dependencies(bench_hslf qoz)
target_include_directories(bench_hslf PRIVATE ${CMAKE_SOURCE_DIR}/components/qoz/public)
target_compile_definitions(bench_hslf PRIVATE QM_COMPONENTS_DIR="${QM_COMPONENTS_DIR}")
