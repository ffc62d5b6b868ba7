# The network-interface glue and the "eth0" device over the switch host port, with their tests.
# Included from firmware/CMakeLists.txt after the switch driver and the stack.
add_library(vornet_drebanvl OBJECT
    drv/anvl/drebanvl/ossa2anvl.cpp
    drv/anvl/drebanvl/dreb_ossa.cpp
)
target_compile_options(vornet_drebanvl PRIVATE ${VORNET_FIRMWARE_OPTIONS})
target_link_libraries(vornet_drebanvl PUBLIC vornet_anvl vornet_ossa)

# The glue against the switch's packet DMA layer on the virtual SoC, with an application of
# the test's own behind the interface callbacks.
vornet_kernel_test(drebanvl_glue_test
    drv/anvl/drebanvl/test/Ossa2AnvlTest.cpp
    ossa/test/StackFixture.cpp
)
target_link_libraries(drebanvl_glue_test PRIVATE vornet_drebanvl vornet_app_mem vornet_anvl vornet_ossa vornet_dma vornet_dma_partition)

# The network stack on "eth0" over the 9-port switch opened as a whole, a test peer on MAC port
# 0's cable.
vornet_kernel_test(drebanvl_device_test
    drv/anvl/drebanvl/test/DrebOssaTest.cpp
    ossa/test/IpFixture.cpp
    ossa/test/StackFixture.cpp
)
target_link_libraries(drebanvl_device_test PRIVATE vornet_drebanvl vornet_app_mem vornet_anvl vornet_ossa vornet_dma vornet_dma_partition)

# The application's side of the glue: the interface callbacks over the switch manager and the
# DMA utilities.
add_library(vornet_app_netif OBJECT apps/app_vornet_server/DrebAnvlAppCb.cpp)
target_compile_options(vornet_app_netif PRIVATE ${VORNET_FIRMWARE_OPTIONS})
target_link_libraries(vornet_app_netif PUBLIC vornet_drebanvl vornet_app_mcm vornet_app_anvl vornet_app_mem)

# The callbacks with everything behind them: the board, the switch configuration, the manager,
# the stack on eth0.
vornet_kernel_test(drebanvl_app_test
    drv/anvl/drebanvl/test/DrebAnvlAppCbTest.cpp
    ossa/test/IpFixture.cpp
    ossa/test/StackFixture.cpp
)
target_link_libraries(drebanvl_app_test PRIVATE vornet_app_switch vornet_app_netif vornet_drebanvl vornet_app_mcm vornet_app_anvl
                      vornet_app_mem vornet_board_utils vornet_board vornet_anvl vornet_ossa vornet_dma
                      vornet_dma_partition)
