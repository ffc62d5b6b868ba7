# The blocks the board's bring-up programs: the SerDes and the DDR subsystem.
target_sources(vsoc PRIVATE
    devices/DdrSubsystem.cpp
    devices/Serdes.cpp
)
