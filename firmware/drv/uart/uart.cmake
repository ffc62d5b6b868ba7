# The processor helpers, the UART register layer, the UART driver with its console, and
# their tests (booted on the virtual SoC).
set(UART_DIR ${CMAKE_CURRENT_LIST_DIR})
set(OKU_DIR ${CMAKE_CURRENT_LIST_DIR}/../../oku)
target_sources(vornet_kernel PRIVATE
    ${OKU_DIR}/src/arch/r5/OkuArmR5.cpp
    ${OKU_DIR}/src/ip/uart/OkuUart.cpp
    ${UART_DIR}/soc/UART_soc.cpp
    ${UART_DIR}/src/UART_drv.cpp
    ${UART_DIR}/src/UART_stdio.cpp
    ${UART_DIR}/src/v1/UART_v1.cpp
    ${UART_DIR}/src/v1/UART_v1_intr.cpp
)
target_sources(oku_test PRIVATE ${OKU_DIR}/test/OkuArmR5Test.cpp ${OKU_DIR}/test/OkuUartTest.cpp)
vornet_kernel_test(uart_test
    ${UART_DIR}/test/UartPollingTest.cpp
    ${UART_DIR}/test/UartStdioTest.cpp
    ${UART_DIR}/test/UartInterruptTest.cpp
)
add_test(NAME vornet_console_to_a_file
         COMMAND ${PROJECT_SOURCE_DIR}/tests/system/console_file.sh $<TARGET_FILE:vornet>)
