# The DDR subsystem the board's bring-up programs, and the frame copy of the device models.
target_sources(vsoc PRIVATE
    devices/memory/DdrSubsystem.cpp
    devices/memory/HostMemory.cpp
)
