# The I2C controllers and the board devices on their buses.
target_sources(vsoc PRIVATE
    devices/board/BoardBuses.cpp
    devices/board/BoardIdEeprom.cpp
    devices/board/I2cController.cpp
    devices/board/IoExpander.cpp
)
