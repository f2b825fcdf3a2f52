# bench_descriptions: the escapes of the indexer's queries, built from the library's sources as
# its tests are (everything but the module file).
file(GLOB bench_descriptions_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/components/indexkeeper/src/*.cpp)
list(FILTER bench_descriptions_sources EXCLUDE REGEX "/nsIndexkeeper(Module|ManagerProxy)\\.cpp$")
target_sources(bench_descriptions PRIVATE ${bench_descriptions_sources})
target_include_directories(bench_descriptions PRIVATE ${CMAKE_SOURCE_DIR}/components/indexkeeper/public
                                                      ${CMAKE_SOURCE_DIR}/components/indexkeeper/src)
pkg_check_modules(BENCH_DESCRIPTIONS_LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
target_link_libraries(bench_descriptions PRIVATE PkgConfig::BENCH_DESCRIPTIONS_LIBXML2)
