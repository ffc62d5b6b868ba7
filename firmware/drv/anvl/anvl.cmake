# The switch driver, its SoC tables and the register layers of the switch's blocks, with their
# tests. Included from firmware/CMakeLists.txt.
add_library(vornet_anvl OBJECT
    drv/anvl/src/Anvl.cpp
    drv/anvl/src/AnvlDma.cpp
    drv/anvl/src/AnvlDmaPath.cpp
    drv/anvl/src/AnvlDmaRx.cpp
    drv/anvl/src/AnvlDmaTxCh.cpp
    drv/anvl/src/AnvlOsal.cpp
    drv/anvl/src/AnvlQueue.cpp
    drv/anvl/src/AnvlRm.cpp
    drv/anvl/src/AnvlRmIoctl.cpp
    drv/anvl/src/AnvlTarn.cpp
    drv/anvl/src/AnvlTarnDump.cpp
    drv/anvl/src/AnvlTarnIoctl.cpp
    drv/anvl/src/AnvlTarnPolicer.cpp
    drv/anvl/src/AnvlTrace.cpp
    drv/anvl/src/AnvlUtils.cpp
    drv/anvl/soc/V1/AnvlSoc.cpp
    oku/src/ip/anvl/V5/priv/OkuTarn.cpp
    oku/src/ip/anvl/V5/priv/OkuTarnPolicer.cpp
    oku/src/ip/anvl/V5/priv/OkuTarnTable.cpp
)
target_compile_options(vornet_anvl PRIVATE ${VORNET_FIRMWARE_OPTIONS})
target_link_libraries(vornet_anvl PUBLIC vornet_kernel)
target_link_libraries(vornet PRIVATE vornet_anvl)

vornet_kernel_test(anvl_test
    drv/anvl/test/AnvlIoctlTest.cpp
    drv/anvl/test/AnvlQueueTest.cpp
    drv/anvl/test/AnvlRmTest.cpp
    drv/anvl/test/AnvlTraceTest.cpp
    drv/anvl/test/AnvlSocTest.cpp
    drv/anvl/test/AnvlTarnTableTest.cpp
    drv/anvl/test/AnvlTarnFrameTest.cpp
    drv/anvl/test/AnvlTarnIoctlTest.cpp
    drv/anvl/test/AnvlTarnTest.cpp
    oku/test/OkuTarnTest.cpp
)
target_link_libraries(anvl_test PRIVATE vornet_anvl vornet_dma vornet_dma_partition)

vornet_kernel_test(anvl_dma_test drv/anvl/test/AnvlDmaTest.cpp)
target_link_libraries(anvl_dma_test PRIVATE vornet_anvl vornet_dma vornet_dma_partition)
