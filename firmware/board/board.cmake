# Board support and its buses: the I2C register layer and driver, the board settings and
# board I2C bus, the IO expanders and the board-ID EEPROMs; their tests.
add_library(vornet_board OBJECT
    oku/src/ip/i2c/OkuI2c.cpp
    drv/i2c/src/I2C.cpp
    drv/i2c/src/I2C_soc.cpp
    drv/i2c/src/I2C_v1.cpp
    drv/i2c/src/I2C_v1_intr.cpp
    board/src/BoardCfg.cpp
    board/src/BoardId.cpp
    board/src/BoardIoExp.cpp
    board/src/BoardLock.cpp
    board/src/BoardUart.cpp
)
target_compile_options(vornet_board PRIVATE ${VORNET_FIRMWARE_OPTIONS})
target_link_libraries(vornet_board PUBLIC vornet_kernel)
target_link_libraries(vornet PRIVATE vornet_board)

vornet_kernel_test(i2c_test
    oku/test/OkuI2cTest.cpp
    drv/i2c/test/I2cPollingTest.cpp
)
target_link_libraries(i2c_test PRIVATE vornet_board)
vornet_kernel_test(i2c_interrupt_test drv/i2c/test/I2cInterruptTest.cpp)
target_link_libraries(i2c_interrupt_test PRIVATE vornet_board)
vornet_kernel_test(board_test
    board/test/BoardBusTest.cpp
    board/test/BoardIdTest.cpp
    board/test/BoardIoExpTest.cpp
)
target_link_libraries(board_test PRIVATE vornet_board)

# Board bring-up: the SerDes layer and its tables, port modes, the bring-up sequence.
target_sources(vornet_board PRIVATE
    oku/src/ip/serdes_cd/V0/OkuSerdes.cpp
    oku/src/ip/serdes_cd/V0/OkuSerdesTables.cpp
    oku/src/ip/lpddr/OkuLpddr4.cpp
    oku/src/ip/lpddr/OkuLpddr4Masks.cpp
    oku/src/ip/emif/OkuEmif.cpp
    board/src/BoardClock.cpp
    board/src/BoardDdr.cpp
    board/src/BoardEth.cpp
    board/src/BoardEthPhy.cpp
    board/src/BoardInit.cpp
    board/src/BoardPinmux.cpp
    board/src/BoardPinmuxData.cpp
)
vornet_kernel_test(board_bringup_test
    oku/test/OkuSerdesTest.cpp
    board/test/BoardInitTest.cpp
    board/test/BoardDdrTest.cpp
)
target_link_libraries(board_bringup_test PRIVATE vornet_board)
# The bring-up test fails the device-management client's init on demand.
target_link_options(board_bringup_test PRIVATE -Wl,--wrap=_Z14Pavclient_initPK22Pavclient_ConfigPrms_t)
