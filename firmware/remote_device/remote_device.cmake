# The remote-device framework on endpoint 26 and its pool-backed queue. Included from
# firmware/CMakeLists.txt after the messaging layers.
add_library(vornet_remote_device OBJECT
    remote_device/AppQueue.cpp
    remote_device/AppRemoteDevice.cpp
)
target_compile_options(vornet_remote_device PRIVATE ${VORNET_FIRMWARE_OPTIONS})
target_link_libraries(vornet_remote_device PUBLIC vornet_kernel)
target_link_libraries(vornet PRIVATE vornet_remote_device vornet_ipc)

# The transport against the in-process models of the other cores, with a client helper for
# endpoint 26; shared by the tests of the framework and of its devices.
add_library(rdev_testbed OBJECT remote_device/test/RdevTestbed.cpp drv/ipc/test/StartTransport.cpp)
target_link_libraries(rdev_testbed PUBLIC vornet_kernel vornet_ipc vsoc_ipc)

vornet_kernel_test(remote_device_test remote_device/test/AppRemoteDeviceTest.cpp remote_device/test/RdevFramework.cpp)
target_link_libraries(remote_device_test PRIVATE vornet_remote_device rdev_testbed vornet_ipc)
# The device slots filled for good, in a process of its own.
vornet_kernel_test(remote_device_slots_test remote_device/test/DeviceSlotsTest.cpp remote_device/test/RdevFramework.cpp)
target_link_libraries(remote_device_slots_test PRIVATE vornet_remote_device rdev_testbed vornet_ipc)
