# The switch driver as a whole: its open and close, with their tests. Included from
# firmware/CMakeLists.txt after top.cmake.
target_sources(vornet_anvl PRIVATE
    drv/anvl/src/AnvlOpen.cpp
)

vornet_kernel_test(anvl_open_test
    drv/anvl/test/AnvlOpenTest.cpp
)
target_link_libraries(anvl_open_test PRIVATE vornet_anvl vornet_dma vornet_dma_partition)
