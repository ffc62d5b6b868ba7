# The DHCP client: its lease state machine and its messages. Included from ossa.cmake.
target_sources(vornet_ossa PRIVATE
    ossa/nettools/dhcp/dhcp.cpp
    ossa/nettools/dhcp/dhcpmsg.cpp
)

# On a running stack over the recording test device: the messages built, hostile replies
# refused and counted, options published and cleared, and the client's lease states against a
# server the test plays.
ossa_services_kernel_test(ossa_dhcp_test
    ossa/nettools/dhcp/test/DhcpMsgTest.cpp
    ossa/nettools/dhcp/test/DhcpClientTest.cpp
)
