# ConvertDrawingVersion comes from the DWG kit.
rvx_link(app platform_dwgkit)
