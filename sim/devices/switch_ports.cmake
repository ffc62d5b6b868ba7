# The switch core with its MAC ports and statistics, and the SGMII wrapper.
target_sources(vsoc PRIVATE
    devices/SwitchCore.cpp
    devices/SgmiiWrapper.cpp
)
