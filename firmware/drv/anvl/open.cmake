# The switch driver as a whole: its open and close, the port links with the periodic tick, and
# the top-level commands, with their tests. Included from
# firmware/CMakeLists.txt after top.cmake.
target_sources(vornet_anvl PRIVATE
    drv/anvl/src/AnvlLink.cpp
    drv/anvl/src/AnvlOpen.cpp
    drv/anvl/src/AnvlTopIoctl.cpp
)

vornet_kernel_test(anvl_open_test
    drv/anvl/test/AnvlLinkTest.cpp
    drv/anvl/test/AnvlOpenTest.cpp
    drv/anvl/test/AnvlTopIoctlTest.cpp
)
target_link_libraries(anvl_open_test PRIVATE vornet_anvl vornet_dma vornet_dma_partition)
