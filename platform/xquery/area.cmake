# The xquery area's outside libraries: SQLite, the store behind the metadata databases, and
# libxml2, which checks and reads the descriptions that element constructors carry.
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
target_link_libraries(platform_xquery PUBLIC PkgConfig::SQLITE3 PkgConfig::LIBXML2)
target_link_libraries(platform PRIVATE PkgConfig::SQLITE3 PkgConfig::LIBXML2)
