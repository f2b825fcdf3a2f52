# bench_hpsf: the property-set readers against libgsf, the thumbnail decoder against libwmf alone.
pkg_check_modules(HPSF_GSF REQUIRED IMPORTED_TARGET libgsf-1)
pkg_check_modules(HPSF_WMF REQUIRED IMPORTED_TARGET libwmf)
target_link_libraries(bench_hpsf PRIVATE qozhpsf PkgConfig::HPSF_GSF PkgConfig::HPSF_WMF)
