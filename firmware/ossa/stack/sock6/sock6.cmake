# IPv6 sockets and their control block lists, their socket buffers, and UDP and raw IP over
# IPv6. Included from ossa.cmake.
target_sources(vornet_ossa PRIVATE
    ossa/stack/res6/sb6.cpp
    ossa/stack/sock6/sock6.cpp
    ossa/stack/sock6/sock6opt.cpp
    ossa/stack/sock6/sock6pcb.cpp
    ossa/stack/udp6/udp6.cpp
    ossa/stack/raw6/raw6.cpp
    ossa/stack/tcp6/tcp6.cpp
)

# IPv6 sockets on a running stack: bind and connect rules, UDP and raw IP in and out.
vornet_kernel_test(ossa_sock6_test
    ossa/test/IpFixture.cpp
    ossa/test/SockFixture.cpp
    ossa/test/Sock6Test.cpp
    ossa/test/StackFixture.cpp
)
target_link_libraries(ossa_sock6_test PRIVATE vornet_ossa)
