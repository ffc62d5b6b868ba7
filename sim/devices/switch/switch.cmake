# The 9-port switch: switch subsystem and core with its MAC ports and statistics, lookup engine,
# host port on the DMA engine, MDIO with the board's PHYs, SGMII wrapper, time synchronisation,
# and the frame paths between them.
target_sources(vsoc PRIVATE
    devices/switch/SwitchSubsystem.cpp
    devices/switch/SwitchCore.cpp
    devices/switch/HostPortChecksum.cpp
    devices/switch/SwitchFrames.cpp
    devices/switch/SgmiiWrapper.cpp
    devices/switch/QsgmiiPath.cpp
    devices/switch/RgmiiPath.cpp
    devices/switch/LookupEngine.cpp
    devices/switch/LookupEngineForwarding.cpp
    devices/switch/HostPortDma.cpp
    devices/switch/MdioController.cpp
    devices/switch/Phy.cpp
    devices/switch/PhyModels.cpp
    devices/switch/TimeSync.cpp
    devices/switch/PtpFrameEvent.cpp
)
