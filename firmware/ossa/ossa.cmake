# The TCP/IP stack's ground floor: OS adaptation, stack clock, executive and timers, memory
# manager, packet buffers, lists, the interface registry, the control loop and the
# configuration database. Included from firmware/CMakeLists.txt.
add_library(vornet_ossa OBJECT
    ossa/os/oskernel.cpp
    ossa/os/ostask.cpp
    ossa/os/ossem.cpp
    ossa/os/osprint.cpp
    ossa/os/osplatform.cpp
    ossa/os/mem.cpp
    ossa/os/mmcfg.cpp
    ossa/os/efs.cpp
    ossa/os/efspass.cpp
    ossa/hal/lltimer.cpp
    ossa/stack/res/exec.cpp
    ossa/stack/res/timer.cpp
    ossa/stack/pbm/pbm.cpp
    ossa/stack/pbm/pbmcfg.cpp
    ossa/stack/utils/list.cpp
    ossa/stack/utils/sum.cpp
    ossa/stack/dreb/dreb.cpp
    ossa/stack/dreb/loopback.cpp
    ossa/stack/node/node.cpp
    ossa/stack/route/route.cpp
    ossa/stack/lli/lli.cpp
    ossa/stack/lli/lliin.cpp
    ossa/stack/bind/bind.cpp
    ossa/stack/rtc/rtc.cpp
    ossa/stack/ip/ip.cpp
    ossa/stack/ip/ipout.cpp
    ossa/stack/ip/ipin.cpp
    ossa/stack/ip/ipfrag.cpp
    ossa/stack/icmp/icmp.cpp
    ossa/stack/icmp/icmpin.cpp
    ossa/stack/ipv6/ipv6.cpp
    ossa/stack/ipv6/ipv6out.cpp
    ossa/stack/ipv6/ipv6_frag.cpp
    ossa/stack/ipv6/ipv6_ext.cpp
    ossa/stack/ipv6/ipv6_reasm.cpp
    ossa/stack/route6/route6.cpp
    ossa/stack/lli6/lli6.cpp
    ossa/stack/bind6/bind6.cpp
    ossa/stack/icmpv6/icmpv6out.cpp
    ossa/stack/icmpv6/icmpv6in.cpp
    ossa/stack/icmpv6/icmpv6nd.cpp
    ossa/stack/mld/mld.cpp
    ossa/stack/tcp/tcpprot.cpp
    ossa/stack/tcp/tcpisn.cpp
    ossa/stack/tcp/tcptimer.cpp
    ossa/stack/tcp/tcpout.cpp
    ossa/stack/tcp/tcpin.cpp
    ossa/stack/tcp/tcpopt.cpp
    ossa/stack/tcp/tcpdata.cpp
    ossa/netctrl/netctrl.cpp
    ossa/netctrl/netsrv.cpp
    ossa/nettools/config/cfg.cpp
    ossa/nettools/ipaddr/ipaddr.cpp
)
target_compile_options(vornet_ossa PRIVATE ${VORNET_FIRMWARE_OPTIONS})
# The accounts' password hashes come from the mbedTLS crypto library.
find_library(VORNET_MBEDCRYPTO_LIBRARY mbedcrypto REQUIRED)
target_link_libraries(vornet_ossa PUBLIC vornet_kernel ${VORNET_MBEDCRYPTO_LIBRARY})

vornet_kernel_test(ossa_test
    ossa/test/OsKernelTest.cpp
    ossa/test/MemTest.cpp
    ossa/test/PbmTest.cpp
    ossa/test/ExecTest.cpp
    ossa/test/CfgTest.cpp
    ossa/test/NetCtrlTest.cpp
    ossa/test/ListTest.cpp
    ossa/test/SumTest.cpp
    ossa/test/StackFixture.cpp
)
target_link_libraries(ossa_test PRIVATE vornet_ossa)

# IPv4 on a running stack: routes, ARP, bindings, transmit, receive, reassembly and ICMP.
vornet_kernel_test(ossa_ip_test
    ossa/test/IpFixture.cpp
    ossa/test/RouteTest.cpp
    ossa/test/ArpTest.cpp
    ossa/test/Ipv4Test.cpp
    ossa/test/LayerServicesTest.cpp
    ossa/test/ServiceProviderTest.cpp
    ossa/test/StackFixture.cpp
)
target_link_libraries(ossa_ip_test PRIVATE vornet_ossa)

# TCP on a running stack: control blocks, timers, segment input and output, the data path
# through stream sockets, option walks.
vornet_kernel_test(ossa_tcp_test
    ossa/test/IpFixture.cpp
    ossa/test/SockFixture.cpp
    ossa/test/TcpTest.cpp
    ossa/test/StackFixture.cpp
)
target_link_libraries(ossa_tcp_test PRIVATE vornet_ossa)
include(${CMAKE_CURRENT_SOURCE_DIR}/ossa/stack/sock/sock.cmake)
include(${CMAKE_CURRENT_SOURCE_DIR}/ossa/stack/vlan/vlan.cmake)

# The IPv6 core on a running stack: addresses and text forms, routes, neighbours, transmit.
vornet_kernel_test(ossa_ipv6_test
    ossa/test/IpFixture.cpp
    ossa/test/Ipv6Test.cpp
    ossa/test/StackFixture.cpp
)
target_link_libraries(ossa_ipv6_test PRIVATE vornet_ossa)
include(${CMAKE_CURRENT_SOURCE_DIR}/ossa/stack/igmp/igmp.cmake)
include(${CMAKE_CURRENT_SOURCE_DIR}/ossa/stack/sock6/sock6.cmake)
# A services test on a running stack with the stack's fixtures: ossa_services_kernel_test(name sources...)
function(ossa_services_kernel_test name)
    vornet_kernel_test(${name} ossa/test/IpFixture.cpp ossa/test/SockFixture.cpp ossa/test/StackFixture.cpp ${ARGN})
    target_link_libraries(${name} PRIVATE vornet_ossa)
endfunction()
include(${CMAKE_CURRENT_SOURCE_DIR}/ossa/nettools/services.cmake)
include(${CMAKE_CURRENT_SOURCE_DIR}/ossa/nettools/dns/dns.cmake)
include(${CMAKE_CURRENT_SOURCE_DIR}/ossa/nettools/dhcp/dhcp.cmake)
include(${CMAKE_CURRENT_SOURCE_DIR}/ossa/nettools/telnet/telnet.cmake)
include(${CMAKE_CURRENT_SOURCE_DIR}/ossa/nettools/tftp/tftp.cmake)

# IPv6 above the core: groups, detection, ICMPv6 and neighbour discovery, extension headers.
vornet_kernel_test(ossa_ipv6_nd_test
    ossa/test/IpFixture.cpp
    ossa/test/Ipv6NdTest.cpp
    ossa/test/SockFixture.cpp
    ossa/test/StackFixture.cpp
)
target_link_libraries(ossa_ipv6_nd_test PRIVATE vornet_ossa)
