# The remote services on endpoint 21: the framework, the CPU-load service's registration (its
# load hook is in the kernel library) and the switch statistics service. Included from
# firmware/CMakeLists.txt after the messaging layers, the switch manager and the remote device.
add_library(vornet_remote_srv OBJECT
    apps/app_vornet_server/remote_srv/AppRemoteService.cpp
    apps/app_vornet_server/remote_srv/AppPerfStatsService.cpp
)
target_compile_options(vornet_remote_srv PRIVATE ${VORNET_FIRMWARE_OPTIONS})
target_link_libraries(vornet_remote_srv PUBLIC vornet_kernel)
target_link_libraries(vornet PRIVATE vornet_remote_srv)

add_library(vornet_maelo_stats OBJECT apps/app_vornet_server/remote_srv/AppMaeloStats.cpp)
target_compile_options(vornet_maelo_stats PRIVATE ${VORNET_FIRMWARE_OPTIONS})
target_link_libraries(vornet_maelo_stats PUBLIC vornet_kernel)
target_link_libraries(vornet PRIVATE vornet_maelo_stats)

# The framework and the CPU-load service against the in-process client cores.
vornet_kernel_test(remote_srv_test apps/app_vornet_server/remote_srv/test/AppRemoteServiceTest.cpp
                   apps/app_vornet_server/remote_srv/test/ServicesFixture.cpp)
target_link_libraries(remote_srv_test PRIVATE vornet_remote_srv rdev_testbed vornet_ipc)
# The tables filled for good, in a process of their own.
vornet_kernel_test(remote_srv_limits_test apps/app_vornet_server/remote_srv/test/ServiceLimitsTest.cpp
                   apps/app_vornet_server/remote_srv/test/ServicesFixture.cpp)
target_link_libraries(remote_srv_limits_test PRIVATE vornet_remote_srv rdev_testbed vornet_ipc)

# The statistics service with the whole switch behind it and endpoint 21 in front.
vornet_kernel_test(maelo_stats_test apps/app_vornet_server/remote_srv/test/AppMaeloStatsTest.cpp)
target_link_libraries(maelo_stats_test PRIVATE vornet_maelo_stats vornet_remote_srv rdev_testbed vornet_ipc
                      vornet_app_switch vornet_app_mcm vornet_app_anvl vornet_app_mem vornet_board_utils vornet_anvl
                      vornet_board vornet_dma vornet_dma_partition)

# The inter-core start-up tasks that main creates.
add_library(vornet_ipc_startup OBJECT apps/app_vornet_server/IpcStartup.cpp)
target_compile_options(vornet_ipc_startup PRIVATE ${VORNET_FIRMWARE_OPTIONS})
target_link_libraries(vornet_ipc_startup PUBLIC vornet_kernel)
target_link_libraries(vornet PRIVATE vornet_ipc_startup)

# The start-up tasks as main creates them, the whole switch behind the proxy server.
set(ipc_startup_libs vornet_ipc_startup vornet_maelo_stats vornet_remote_srv vornet_proxy_server
    vornet_ethswitch_device vornet_remote_device rdev_testbed vornet_ipc vornet_app_stats_print vornet_app_switch
    vornet_app_mcm vornet_app_anvl vornet_app_mem vornet_board_utils vornet_anvl vornet_board vornet_dma
    vornet_dma_partition vornet_ossa)
vornet_kernel_test(ipc_startup_test apps/app_vornet_server/test/IpcStartupTest.cpp ossa/test/StackFixture.cpp)
target_link_libraries(ipc_startup_test PRIVATE ${ipc_startup_libs})
# The same with the host-OS core up before the start-up task runs.
vornet_kernel_test(ipc_startup_ready_test apps/app_vornet_server/test/IpcStartupReadyTest.cpp
                   ossa/test/StackFixture.cpp)
target_link_libraries(ipc_startup_ready_test PRIVATE ${ipc_startup_libs})

# The software forwarder's set-up and its undo with the whole switch behind the manager; the
# transmit event's enable wrapped so that the test can make it fail.
vornet_kernel_test(app_intervlan_sw_setup_test apps/app_vornet_server/test/AnvlAppInterVlanSwSetUpTest.cpp
                   ossa/test/StackFixture.cpp)
target_link_libraries(app_intervlan_sw_setup_test PRIVATE vornet_app_switch ${VORNET_APP_JSON_LINK} vornet_ossa)
target_link_options(app_intervlan_sw_setup_test PRIVATE -Wl,--wrap=_Z21AnvlDma_enableTxEventP15AnvlDma_TxChObj)
# The same with the host-OS core resetting its device between the monitor's check and the late
# creation: the table's cache invalidation wrapped, where the test changes the host's status.
vornet_kernel_test(ipc_startup_readiness_test apps/app_vornet_server/test/IpcStartupReadinessTest.cpp
                   ossa/test/StackFixture.cpp)
target_link_libraries(ipc_startup_readiness_test PRIVATE ${ipc_startup_libs})
target_link_options(ipc_startup_readiness_test PRIVATE -Wl,--wrap=CacheP_Inv)
