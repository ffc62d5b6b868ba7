# The application's packet memory pools and their tests. Included from firmware/CMakeLists.txt
# after the switch driver's files.
add_library(vornet_app_mem OBJECT utils/mem/AnvlAppMemUtils.cpp)
target_compile_options(vornet_app_mem PRIVATE ${VORNET_FIRMWARE_OPTIONS})
target_link_libraries(vornet_app_mem PUBLIC vornet_kernel)
target_link_libraries(vornet PRIVATE vornet_app_mem)

vornet_kernel_test(app_mem_test utils/mem/test/AnvlAppMemUtilsTest.cpp)
target_link_libraries(app_mem_test PRIVATE vornet_app_mem vornet_anvl vornet_dma vornet_dma_partition)
