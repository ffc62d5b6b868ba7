# Descriptor sessions and events, poll and select, socket buffers, pipes and the socket API,
# with the application's task hooks that open and close descriptor sessions. Included from
# ossa.cmake.
target_sources(vornet_ossa PRIVATE
    ossa/stack/fdt/fdt.cpp
    ossa/stack/fdt/fdpoll.cpp
    ossa/stack/res/sb.cpp
    ossa/stack/pipe/pipe.cpp
    ossa/stack/sock/sockif.cpp
    ossa/stack/sock/sock.cpp
    ossa/stack/sock/sockopt.cpp
    ossa/stack/sock/sockpcb.cpp
    ossa/stack/udp/udp.cpp
    ossa/stack/raw/raw.cpp
    apps/app_vornet_server/StackHooks.cpp
)

vornet_kernel_test(ossa_sock_test
    ossa/test/SockFixture.cpp
    ossa/test/FdtTest.cpp
    ossa/test/PollTest.cpp
    ossa/test/PipeTest.cpp
    ossa/test/SbTest.cpp
    ossa/test/EfsTest.cpp
    ossa/test/StackFixture.cpp
)
target_link_libraries(ossa_sock_test PRIVATE vornet_ossa)

vornet_kernel_test(ossa_udp_test
    ossa/test/IpFixture.cpp
    ossa/test/SockFixture.cpp
    ossa/test/UdpTest.cpp
    ossa/test/StackFixture.cpp
)
target_link_libraries(ossa_udp_test PRIVATE vornet_ossa)
