# The user interface is Qt 6 Widgets (Debian's qt6-base-dev); no moc is needed.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
rvx_link(ui Qt6::Widgets)
