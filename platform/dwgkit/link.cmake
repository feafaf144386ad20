# The kit reads through the shared decoders and writes with their DXF writer; the system code
# page comes from the locale stand-in.
rvx_link(platform_dwgkit platform_dwg platform_win)
