# The wires of the MAC ports, part of the virtual SoC, and their tests. Included from
# sim/CMakeLists.txt.
find_path(VSOC_SLIRP_INCLUDE libslirp.h PATH_SUFFIXES slirp REQUIRED)
find_library(VSOC_SLIRP_LIBRARY slirp REQUIRED)
find_path(VSOC_PCAP_INCLUDE pcap/pcap.h REQUIRED)
find_library(VSOC_PCAP_LIBRARY pcap REQUIRED)
find_package(Threads REQUIRED)   # a TAP device's writer thread

target_sources(vsoc PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Wire.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InternetChecksum.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WireImpairment.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WireOptions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Wires.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PcapWriter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TapDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TapWriter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TcpSegmentBatch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UdpTunnel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SoakPeer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UserNetwork.cpp
)
target_include_directories(vsoc PRIVATE ${VSOC_SLIRP_INCLUDE} ${VSOC_PCAP_INCLUDE})
target_link_libraries(vsoc PUBLIC ${VSOC_SLIRP_LIBRARY} ${VSOC_PCAP_LIBRARY} Threads::Threads)

# The wires seen from a test endpoint on the same interface a port's model uses.
add_executable(vsoc_wire_tests
    ${CMAKE_CURRENT_LIST_DIR}/test/WireTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test/InternetChecksumTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test/WireOptionsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test/UserNetworkTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test/TapDeviceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test/TapWriterTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test/TcpSegmentBatchTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test/WireImageTest.cpp
)
target_link_libraries(vsoc_wire_tests PRIVATE vsoc gtest_main)
target_compile_definitions(vsoc_wire_tests PRIVATE VSOC_BOOT_IMAGE="$<TARGET_FILE:vsoc_boot_image>")
add_dependencies(vsoc_wire_tests vsoc_boot_image)
target_compile_options(vsoc_wire_tests PRIVATE -Wall -Wextra)
gtest_discover_tests(vsoc_wire_tests DISCOVERY_MODE PRE_TEST)

# The scripted soak peer against the firmware image.
add_test(NAME vsoc_wire_soak_peer
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/test/soak_peer_test.sh $<TARGET_FILE:vornet>)
