# Frames across the 9-port switch on the virtual SoC, core attach and receive-flow steering,
# inter-VLAN routing, with their tests. Included from firmware/CMakeLists.txt after anvl.cmake.
vornet_kernel_test(anvl_frames_test
    drv/anvl/test/AnvlFramesTest.cpp
    drv/anvl/test/AnvlSteeringTest.cpp
    drv/anvl/test/AnvlInterVlanTest.cpp
)
target_link_libraries(anvl_frames_test PRIVATE vornet_anvl vornet_dma vornet_dma_partition)

target_sources(vornet_anvl PRIVATE
    drv/anvl/src/AnvlCoreAttach.cpp
    drv/anvl/src/AnvlInterVlan.cpp
)
