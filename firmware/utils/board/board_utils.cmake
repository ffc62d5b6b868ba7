# The application's board and SoC utilities: bring-up before the kernel, the switch's clocks,
# the control-module partition locks, the port wiring and MAC addresses for the switch's open.
add_library(vornet_board_utils OBJECT
    utils/board/AnvlAppBoardUtils.cpp
    utils/board/AnvlAppPinmux.cpp
    utils/board/AnvlAppSoc.cpp
)
target_compile_options(vornet_board_utils PRIVATE ${VORNET_FIRMWARE_OPTIONS})
target_link_libraries(vornet_board_utils PUBLIC vornet_board vornet_anvl)
target_link_libraries(vornet PRIVATE vornet_board_utils)

vornet_kernel_test(board_utils_test
    utils/board/test/AnvlAppSocTest.cpp
    utils/board/test/AnvlAppBoardUtilsTest.cpp
)
target_link_libraries(board_utils_test PRIVATE vornet_board_utils vornet_board vornet_anvl vornet_dma vornet_dma_partition)
