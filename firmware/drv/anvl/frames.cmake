# Frames across the 9-port switch on the virtual SoC, core attach and receive-flow steering,
# inter-VLAN routing, with their tests. Included from firmware/CMakeLists.txt after anvl.cmake.
vornet_kernel_test(anvl_frames_test
    drv/anvl/test/AnvlFramesTest.cpp
    drv/anvl/test/AnvlSteeringTest.cpp
    drv/anvl/test/AnvlInterVlanTest.cpp
    drv/anvl/test/AnvlPtpEventTest.cpp
)
target_link_libraries(anvl_frames_test PRIVATE vornet_anvl vornet_dma vornet_dma_partition)

# On a driver opened as a whole (its own binary: the open's fixture initialises the instance).
vornet_kernel_test(anvl_attach_test drv/anvl/test/AnvlAttachOpenTest.cpp)
target_link_libraries(anvl_attach_test PRIVATE vornet_anvl vornet_dma vornet_dma_partition)

target_sources(vornet_anvl PRIVATE
    drv/anvl/src/AnvlCoreAttach.cpp
    drv/anvl/src/AnvlInterVlan.cpp
)
