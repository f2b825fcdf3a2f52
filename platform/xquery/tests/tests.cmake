# The vocabulary tests read answers with rapidjson, whose stack offsets a null pointer on first
# use; as for the area's own wrapper, the sanitizer build drops that one check for that file.
if(QM_SANITIZE STREQUAL "address")
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/xquery/tests/nsXQueryVocabularyTest.cpp PROPERTIES
                              COMPILE_OPTIONS "-fno-sanitize=pointer-overflow")
endif()
