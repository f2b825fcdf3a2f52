# The XQuery benchmark's peer: plain SQLite on a database of the same size.
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
target_link_libraries(bench_xquery PRIVATE PkgConfig::SQLITE3)
