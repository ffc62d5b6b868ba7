# The multi-client switch manager and its tests. Included from firmware/CMakeLists.txt after the
# switch driver's files and the packet pools.
add_library(vornet_app_mcm OBJECT
    utils/mcm/AnvlMcm.cpp
    utils/mcm/AnvlMcmServer.cpp
)
target_compile_options(vornet_app_mcm PRIVATE ${VORNET_FIRMWARE_OPTIONS})
target_link_libraries(vornet_app_mcm PUBLIC vornet_kernel)
target_link_libraries(vornet PRIVATE vornet_app_mcm)

# The driver's command entry and periodic tick wrapped, so the tests see what the manager asks.
vornet_kernel_test(app_mcm_test utils/mcm/test/AnvlMcmTest.cpp)
target_link_libraries(app_mcm_test PRIVATE vornet_app_mcm vornet_app_anvl vornet_app_mem vornet_anvl vornet_board
                      vornet_dma vornet_dma_partition)
target_link_options(app_mcm_test PRIVATE
    -Wl,--wrap=_Z10Anvl_ioctlP8Anvl_ObjjjPK14Anvl_IoctlPrms
    -Wl,--wrap=_Z17Anvl_periodicTickP8Anvl_Obj)

# The application's switch configuration, which creates the manager, and its tests.
add_library(vornet_app_switch OBJECT
    apps/app_vornet_server/AnvlApp.cpp
    apps/app_vornet_server/AnvlAppRm.cpp
)
target_compile_options(vornet_app_switch PRIVATE ${VORNET_FIRMWARE_OPTIONS})
target_link_libraries(vornet_app_switch PUBLIC vornet_kernel)
target_link_libraries(vornet PRIVATE vornet_app_switch)

vornet_kernel_test(app_switch_test
    apps/app_vornet_server/test/AnvlAppConfigTest.cpp
    apps/app_vornet_server/test/AnvlAppSwitchTest.cpp
)
target_link_libraries(app_switch_test PRIVATE vornet_app_switch vornet_app_mcm vornet_app_anvl vornet_app_mem
                      vornet_board_utils vornet_anvl vornet_board vornet_dma vornet_dma_partition)
