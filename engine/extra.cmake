rvx_link(engine platform_dwg)
# Plot-style tables are zlib streams.
find_package(ZLIB REQUIRED)
rvx_link(engine ZLIB::ZLIB)
