# The pki area's outside library: NSS, for certificates.
target_link_libraries(platform_pki PUBLIC PkgConfig::NSS)
target_link_libraries(platform PRIVATE PkgConfig::NSS)
