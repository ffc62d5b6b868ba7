# The dual-mode timers and the vectored interrupt manager.
target_sources(vsoc PRIVATE
    devices/timers/DualModeTimer.cpp
    devices/timers/Vim.cpp
)
