# Frames across the 9-port switch on the virtual SoC, core attach and receive-flow steering,
# inter-VLAN routing, with their tests. Included from firmware/CMakeLists.txt after anvl.cmake.
target_sources(vornet_anvl PRIVATE
    drv/anvl/src/AnvlCoreAttach.cpp
    drv/anvl/src/AnvlInterVlan.cpp
)

vornet_kernel_test(anvl_frames_test
    drv/anvl/test/AnvlFramesTest.cpp
    drv/anvl/test/AnvlSteeringTest.cpp
    drv/anvl/test/AnvlInterVlanTest.cpp
)
target_link_libraries(anvl_frames_test PRIVATE vornet_anvl vornet_dma vornet_dma_partition)

# On a driver opened as a whole (a binary of their own: the open's fixture initialises the
# instance).
vornet_kernel_test(anvl_opened_test
    drv/anvl/test/AnvlAttachOpenTest.cpp
    drv/anvl/test/AnvlPtpEventTest.cpp
    drv/anvl/test/AnvlInterVlanOpenTest.cpp
)
target_link_libraries(anvl_opened_test PRIVATE vornet_anvl vornet_dma vornet_dma_partition)
