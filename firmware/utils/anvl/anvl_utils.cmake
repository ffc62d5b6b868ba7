# The application's DMA channel, flow and switch-resource utilities and their tests. Included
# from firmware/CMakeLists.txt after the packet pools.
add_library(vornet_app_anvl OBJECT utils/anvl/AnvlAppUtils.cpp)
target_compile_options(vornet_app_anvl PRIVATE ${VORNET_FIRMWARE_OPTIONS})
target_link_libraries(vornet_app_anvl PUBLIC vornet_kernel)
target_link_libraries(vornet PRIVATE vornet_app_anvl)

vornet_kernel_test(app_anvl_utils_test utils/anvl/test/AnvlAppUtilsTest.cpp)
target_link_libraries(app_anvl_utils_test PRIVATE
    vornet_app_anvl vornet_app_mem vornet_anvl vornet_dma vornet_dma_partition)

# The DMA driver instance's set-up: the instance lives for the binary's life.
vornet_kernel_test(app_anvl_fenn_open_test utils/anvl/test/AnvlAppFennOpenTest.cpp)
target_link_libraries(app_anvl_fenn_open_test PRIVATE
    vornet_app_anvl vornet_app_mem vornet_anvl vornet_dma vornet_dma_partition)
