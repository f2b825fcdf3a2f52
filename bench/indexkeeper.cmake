# bench_indexkeeper: the request map of the indexer, built from the library's sources as its tests
# are (everything but the module file).
file(GLOB bench_indexkeeper_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/components/indexkeeper/src/*.cpp)
list(FILTER bench_indexkeeper_sources EXCLUDE REGEX "/nsIndexkeeper(Module|ManagerProxy)\\.cpp$")
target_sources(bench_indexkeeper PRIVATE ${bench_indexkeeper_sources})
target_include_directories(bench_indexkeeper PRIVATE ${CMAKE_SOURCE_DIR}/components/indexkeeper/public
                                                     ${CMAKE_SOURCE_DIR}/components/indexkeeper/src)
