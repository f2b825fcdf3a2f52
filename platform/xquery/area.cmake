# The xquery area's outside libraries: SQLite, the store behind the metadata databases, and
# libxml2, which checks and reads the descriptions that element constructors carry.
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
target_link_libraries(platform_xquery PUBLIC PkgConfig::SQLITE3 PkgConfig::LIBXML2)
target_link_libraries(platform PRIVATE PkgConfig::SQLITE3 PkgConfig::LIBXML2)
# rapidjson's stack offsets a null pointer on first use; the header is not ours to change, so the
# sanitizer build drops that one check for the one file that includes it.
if(QM_SANITIZE STREQUAL "address")
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/xquery/nsXQueryJson.cpp PROPERTIES
                              COMPILE_OPTIONS "-fno-sanitize=pointer-overflow")
endif()
