# The DDR subsystem the board's bring-up programs.
target_sources(vsoc PRIVATE
    devices/memory/DdrSubsystem.cpp
)
