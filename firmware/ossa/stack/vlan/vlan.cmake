# VLAN interfaces and raw Ethernet sockets, with their tests on a running stack. Included from
# ossa.cmake.
target_sources(vornet_ossa PRIVATE
    ossa/stack/vlan/vlan.cpp
    ossa/stack/raweth/raweth.cpp
    ossa/stack/rawethsock/rawethsock.cpp
)

vornet_kernel_test(ossa_link_test
    ossa/test/IpFixture.cpp
    ossa/test/SockFixture.cpp
    ossa/test/VlanTest.cpp
    ossa/test/RawEthTest.cpp
    ossa/test/StackFixture.cpp
)
target_link_libraries(ossa_link_test PRIVATE vornet_ossa)
