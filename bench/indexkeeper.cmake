# bench_indexkeeper: the request map of the indexer, built from the library's sources as its tests
# are (everything but the module file).
file(GLOB bench_indexkeeper_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/components/indexkeeper/src/*.cpp)
list(FILTER bench_indexkeeper_sources EXCLUDE REGEX "/nsIndexkeeper(Module|ManagerProxy)\\.cpp$")
target_sources(bench_indexkeeper PRIVATE ${bench_indexkeeper_sources})
target_include_directories(bench_indexkeeper PRIVATE ${CMAKE_SOURCE_DIR}/components/indexkeeper/public
                                                     ${CMAKE_SOURCE_DIR}/components/indexkeeper/src)
# The descriptions parse serialised XMP with libxml2.
pkg_check_modules(BENCH_IK_LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
target_link_libraries(bench_indexkeeper PRIVATE PkgConfig::BENCH_IK_LIBXML2)
