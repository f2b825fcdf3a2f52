# The vfs area asks the file identifier service for an entry's identifier through the service's
# own interface, a declaration without code.
target_include_directories(platform_vfs PRIVATE ${CMAKE_SOURCE_DIR}/components/quillmark/public)
