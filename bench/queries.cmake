# bench_queries: the query bridge, built from its sources as the quillmark tests build it.
target_sources(bench_queries PRIVATE ${CMAKE_SOURCE_DIR}/components/quillmark/src/nsQuillmarkXquery.cpp
               ${CMAKE_SOURCE_DIR}/components/quillmark/src/nsAsyncUtils.cpp)
target_include_directories(bench_queries PRIVATE ${CMAKE_SOURCE_DIR}/components/quillmark/public
                           ${CMAKE_SOURCE_DIR}/components/quillmark/src)
