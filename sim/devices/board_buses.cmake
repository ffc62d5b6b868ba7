# The I2C controllers and the board devices on their buses.
target_sources(vsoc PRIVATE
    devices/BoardBuses.cpp
    devices/BoardIdEeprom.cpp
    devices/I2cController.cpp
    devices/IoExpander.cpp
)
