# The eth0 test image (tests/system/README.md): the firmware's network-interface path with a
# stack of its own on eth0. Included from tests/system/CMakeLists.txt.
add_executable(vornet_eth0_image ${CMAKE_CURRENT_LIST_DIR}/Eth0Image.cpp)
target_link_libraries(vornet_eth0_image PRIVATE vornet_app_switch vornet_app_netif vornet_drebanvl vornet_app_mcm vornet_app_anvl
                      vornet_app_mem vornet_board_utils vornet_board vornet_anvl vornet_ossa vornet_kernel
                      vornet_dma vornet_dma_partition vsoc_entry vsoc_extra_args)
target_compile_options(vornet_eth0_image PRIVATE -Wall -Wextra ${VORNET_WERROR})
