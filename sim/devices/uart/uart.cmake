# The UARTs and the console UART's terminal.
target_sources(vsoc PRIVATE
    devices/uart/Uart.cpp
    devices/uart/UartConsole.cpp
)
