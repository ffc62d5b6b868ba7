# Test devices: blocks no chip has, mapped for test images (the stack image's network device).
target_sources(vsoc PRIVATE
    devices/testing/TestNetDevice.cpp
)
