# The switch's frame-path test image (tests/system/README.md). Included from
# tests/system/CMakeLists.txt.
add_executable(vornet_switch_image ${CMAKE_CURRENT_LIST_DIR}/SwitchImage.cpp)
target_link_libraries(vornet_switch_image PRIVATE vornet_anvl vornet_board vornet_dma vornet_dma_partition vornet_kernel
                      vsoc_entry vsoc_extra_args)
target_compile_options(vornet_switch_image PRIVATE -Wall -Wextra ${VORNET_WERROR} -Wno-missing-field-initializers)
vornet_link_optimised(vornet_switch_image)
