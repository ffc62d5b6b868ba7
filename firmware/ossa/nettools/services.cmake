# The network services' common ground: address helpers and text, the server daemon and the
# test servers. Included from ossa.cmake.
target_sources(vornet_ossa PRIVATE
    ossa/nettools/inet/inet.cpp
    ossa/nettools/daemon/daemon.cpp
    ossa/tools/servers/servers.cpp
)

# On a running stack whose clients reach the services over the loop-back path: the daemon's
# records, listeners and sessions; the test servers; the address helpers and their text.
vornet_kernel_test(ossa_services_test
    ossa/test/IpFixture.cpp
    ossa/test/SockFixture.cpp
    ossa/test/StackFixture.cpp
    ossa/nettools/daemon/test/DaemonTest.cpp
    ossa/tools/servers/test/ServersTest.cpp
    ossa/nettools/ipaddr/test/IpAddrTest.cpp
    ossa/nettools/inet/test/InetTest.cpp
)
target_link_libraries(ossa_services_test PRIVATE vornet_ossa)
