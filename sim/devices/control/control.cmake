# SoC control: the device-management controller and its secure proxy, the mailboxes, the control
# module and the SerDes.
target_sources(vsoc PRIVATE
    devices/control/DeviceManager.cpp
    devices/control/SecureProxy.cpp
    devices/control/Mailbox.cpp
    devices/control/ControlModule.cpp
    devices/control/Serdes.cpp
    devices/control/SocClocks.cpp
)
