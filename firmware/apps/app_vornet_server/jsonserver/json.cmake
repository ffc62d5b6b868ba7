# The JSON configuration server, inter-VLAN routing (switch and software) and their tests.
# Included from firmware/CMakeLists.txt after the switch driver, the stack and the utilities.
add_library(vornet_app_json OBJECT
    apps/app_vornet_server/jsonserver/AnvlCfgServer.cpp
    apps/app_vornet_server/jsonserver/AnvlCfgServerCmds.cpp
    apps/app_vornet_server/jsonserver/AnvlNetworkUtils.cpp
    apps/app_vornet_server/jsonserver/AnvlAppTextUtils.cpp
    apps/app_vornet_server/AnvlAppInterVlanHw.cpp
    apps/app_vornet_server/AnvlAppInterVlanSw.cpp
)
target_compile_options(vornet_app_json PRIVATE ${VORNET_FIRMWARE_OPTIONS})
target_link_libraries(vornet_app_json PUBLIC vornet_anvl vornet_ossa vornet_app_mcm vornet_app_anvl vornet_app_mem)

# What the address hook starts, linked where the hook is.
set(VORNET_APP_JSON_LINK vornet_app_json vornet_app_mcm vornet_app_anvl vornet_app_mem vornet_board_utils
    vornet_board vornet_anvl vornet_dma vornet_dma_partition)
target_link_libraries(vornet_app_stack PUBLIC vornet_app_json)
target_link_libraries(vornet PRIVATE vornet_app_json)
target_link_libraries(app_stack_test PRIVATE ${VORNET_APP_JSON_LINK})

# The server on the stack over eth0, the switch set up by its first user and opened by the
# manager, a client on the firmware's own address; the forwarder's frame rewrite. The address
# hook alone of the stack's start-up (the test runs the stack itself).
vornet_kernel_test(app_json_test
    apps/app_vornet_server/jsonserver/test/AnvlCfgServerTest.cpp
    apps/app_vornet_server/jsonserver/test/JsonClient.cpp
    apps/app_vornet_server/jsonserver/test/SocProbe.cpp
    apps/app_vornet_server/jsonserver/test/AnvlNetworkUtilsTest.cpp
    apps/app_vornet_server/AddressHook.cpp
    apps/app_vornet_server/AnvlApp.cpp
    apps/app_vornet_server/AnvlAppRm.cpp
    ossa/test/IpFixture.cpp
    ossa/test/StackFixture.cpp
)
target_link_libraries(app_json_test PRIVATE vornet_app_netif vornet_drebanvl
                      ${VORNET_APP_JSON_LINK} vornet_ossa)

# The software forwarding's receive step on the switch DMA layer's own test set-up.
vornet_kernel_test(app_intervlan_sw_test
    apps/app_vornet_server/test/AnvlAppInterVlanSwTest.cpp
    ossa/test/StackFixture.cpp
)
target_link_libraries(app_intervlan_sw_test PRIVATE ${VORNET_APP_JSON_LINK} vornet_ossa)
