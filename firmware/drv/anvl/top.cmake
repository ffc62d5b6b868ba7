# The switch driver's top: the time-sync block's register layer and module, the instance
# services, with their tests. Included from firmware/CMakeLists.txt after anvl.cmake.
target_sources(vornet_anvl PRIVATE
    oku/src/ip/anvl/V5/priv/OkuOrlo.cpp
    drv/anvl/src/AnvlServices.cpp
    drv/anvl/src/AnvlTimeSync.cpp
)

vornet_kernel_test(anvl_top_test
    drv/anvl/test/AnvlServicesTest.cpp
    drv/anvl/test/AnvlTimeSyncTest.cpp
)
target_link_libraries(anvl_top_test PRIVATE vornet_anvl vornet_dma vornet_dma_partition)
