# The Ethernet-switch remote device and the switch proxy server behind it. Included from
# firmware/CMakeLists.txt after the remote-device framework.
add_library(vornet_ethswitch_device OBJECT ethremotecfg/RdevEthSwitchServer.cpp)
target_compile_options(vornet_ethswitch_device PRIVATE ${VORNET_FIRMWARE_OPTIONS})
target_link_libraries(vornet_ethswitch_device PUBLIC vornet_kernel)
target_link_libraries(vornet PRIVATE vornet_ethswitch_device)

add_library(vornet_proxy_server OBJECT
    ethremotecfg/AnvlProxyServer.cpp
    ethremotecfg/AnvlProxyServerNotify.cpp
)
target_compile_options(vornet_proxy_server PRIVATE ${VORNET_FIRMWARE_OPTIONS})
target_link_libraries(vornet_proxy_server PUBLIC vornet_kernel vornet_ossa)
target_link_libraries(vornet PRIVATE vornet_proxy_server)

# The device with a recording callback table.
vornet_kernel_test(ethswitch_device_test ethremotecfg/test/RdevEthSwitchServerTest.cpp)
target_link_libraries(ethswitch_device_test PRIVATE vornet_ethswitch_device vornet_remote_device rdev_testbed
                      vornet_ipc)

# The proxy server with the whole switch behind it (board, configuration, manager, driver) and
# the client cores in front of it; the stack running for the address registrations.
vornet_kernel_test(proxy_server_test ethremotecfg/test/AnvlProxyServerTest.cpp ethremotecfg/test/ConsoleDropped.cpp
                   ossa/test/IpFixture.cpp ossa/test/StackFixture.cpp)
target_link_libraries(proxy_server_test PRIVATE vornet_proxy_server vornet_ethswitch_device vornet_remote_device
                      rdev_testbed vornet_ipc vornet_app_stats_print vornet_app_switch vornet_app_mcm
                      vornet_app_anvl vornet_app_mem vornet_board_utils vornet_anvl vornet_board vornet_dma
                      vornet_dma_partition vornet_ossa)

# A test image serving endpoint 26 for black-box tests with tools/ipc (tests/system/rdev_client.sh).
add_executable(proxy_server_image ethremotecfg/test/ProxyImage.cpp drv/ipc/test/StartTransport.cpp)
target_compile_options(proxy_server_image PRIVATE ${VORNET_FIRMWARE_OPTIONS})
target_link_libraries(proxy_server_image PRIVATE vornet_kernel vornet_ipc vornet_remote_device vornet_ethswitch_device
                      vornet_proxy_server vornet_app_stats_print vornet_app_switch vornet_app_mcm vornet_app_anvl
                      vornet_app_mem vornet_board_utils vornet_anvl vornet_board vornet_dma vornet_dma_partition
                      vornet_ossa vsoc_entry)
target_link_options(proxy_server_image PRIVATE ${VORNET_ENTRY_LINK_OPTIONS})
foreach(as 4 0 1)
    add_test(NAME rdev_client_attaches_to_the_image_as_${as}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/system/rdev_client.sh $<TARGET_FILE:proxy_server_image>
                     $<TARGET_FILE:vornet-ipc> ${as})
    # Real time against the host clock: kept apart from the parallel run.
    set_tests_properties(rdev_client_attaches_to_the_image_as_${as} PROPERTIES RUN_SERIAL TRUE TIMEOUT 90)
endforeach()
