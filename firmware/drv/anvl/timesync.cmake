# The time-sync block's register layer and the time-sync module, with their test. Included
# from firmware/CMakeLists.txt after anvl.cmake.
target_sources(vornet_anvl PRIVATE
    oku/src/ip/anvl/V5/priv/OkuOrlo.cpp
    drv/anvl/src/AnvlTimeSync.cpp
)

vornet_kernel_test(anvl_timesync_test drv/anvl/test/AnvlTimeSyncTest.cpp)
target_link_libraries(anvl_timesync_test PRIVATE vornet_anvl vornet_dma vornet_dma_partition)
