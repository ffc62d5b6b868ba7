# The Ethernet-switch remote device and the switch proxy server. Included from
# firmware/CMakeLists.txt after the remote-device framework.
add_library(vornet_ethremotecfg OBJECT
    ethremotecfg/RdevEthSwitchServer.cpp
)
target_compile_options(vornet_ethremotecfg PRIVATE ${VORNET_FIRMWARE_OPTIONS})
target_link_libraries(vornet_ethremotecfg PUBLIC vornet_kernel)
target_link_libraries(vornet PRIVATE vornet_ethremotecfg)

vornet_kernel_test(ethswitch_device_test ethremotecfg/test/RdevEthSwitchServerTest.cpp)
target_link_libraries(ethswitch_device_test PRIVATE vornet_ethremotecfg vornet_remote_device rdev_testbed vornet_ipc)
