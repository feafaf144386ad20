rvx_link(engine platform_dwg)
# Solids, regions and bodies are drawn by the solid modeller, which calls nothing of the engine.
rvx_link(engine solids)
# Plot-style tables are zlib streams.
find_package(ZLIB REQUIRED)
rvx_link(engine ZLIB::ZLIB)
