rvx_link(engine platform_dwg)
# Solids, regions and bodies are drawn by the solid modeller, which calls nothing of the engine.
rvx_link(engine solids)
# The modeller's geometry library has its own vecCross and vecDistance (3-value results); the
# engine's keep distinct link names so one program can hold both.
target_compile_definitions(engine PUBLIC vecCross=regenVecCross vecDistance=regenVecDistance)
# Plot-style tables are zlib streams.
find_package(ZLIB REQUIRED)
rvx_link(engine ZLIB::ZLIB)
