# The 9-port switch's frame paths between its blocks, and time-sync frame classification.
target_sources(vsoc PRIVATE
    devices/PtpFrameEvent.cpp
    devices/SwitchFrames.cpp
)
