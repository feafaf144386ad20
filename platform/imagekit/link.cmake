# The imaging kit's encoders come from Debian's libraries.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
find_package(GIF REQUIRED)
find_package(ZLIB REQUIRED)
rvx_link(platform_imagekit PNG::PNG JPEG::JPEG TIFF::TIFF GIF::GIF ZLIB::ZLIB)
rvx_link(platform_imagekit platform_win)
