# The telnet server and the console session behind it. Included from ossa.cmake.
target_sources(vornet_ossa PRIVATE
    ossa/nettools/telnet/telnet.cpp
    ossa/tools/console/console.cpp
)
# The console's table commands, accounts and counters, IPv6 and name lookups.
target_sources(vornet_ossa PRIVATE
    ossa/tools/console/conroute.cpp
    ossa/tools/console/conacct.cpp
    ossa/tools/console/constat.cpp
    ossa/tools/console/conipv6.cpp
    ossa/tools/console/connslook.cpp
)
# The console's socket self-tests: "test" and "ipv6 test".
target_sources(vornet_ossa PRIVATE
    ossa/tools/console/contest.cpp
    ossa/tools/console/contest6.cpp
    ossa/tools/console/contestio.cpp
)
# The console's network checks: TFTP transfer, ping and ping6, echo tests.
target_sources(vornet_ossa PRIVATE
    ossa/tools/console/contftp.cpp
    ossa/tools/console/conping.cpp
    ossa/tools/console/conecho.cpp
)

# On a running stack with raw clients on the loop-back path: the server against a scripted
# terminal (options, line ends, held-back input), and the console through the server.
vornet_kernel_test(ossa_telnet_test
    ossa/test/IpFixture.cpp
    ossa/test/SockFixture.cpp
    ossa/test/StackFixture.cpp
    ossa/nettools/telnet/test/TelnetTest.cpp
    ossa/tools/console/test/ConsoleTest.cpp
)
target_link_libraries(ossa_telnet_test PRIVATE vornet_ossa)

# The console's self-tests through the telnet server on a running stack, over its own addresses.
vornet_kernel_test(ossa_contest_test
    ossa/test/IpFixture.cpp
    ossa/test/SockFixture.cpp
    ossa/test/StackFixture.cpp
    ossa/tools/console/test/ConTestTest.cpp
)
target_link_libraries(ossa_contest_test PRIVATE vornet_ossa)
# The ping commands' reply checks against crafted replies, printed through a logged-in console.
vornet_kernel_test(ossa_console_net_test
    ossa/test/IpFixture.cpp
    ossa/test/SockFixture.cpp
    ossa/test/StackFixture.cpp
    ossa/tools/console/test/ConPingTest.cpp
)
target_link_libraries(ossa_console_net_test PRIVATE vornet_ossa)
# The console's commands typed into a logged-in console on a running stack.
vornet_kernel_test(ossa_console_test
    ossa/test/IpFixture.cpp
    ossa/test/SockFixture.cpp
    ossa/test/StackFixture.cpp
    ossa/tools/console/test/ConRouteTest.cpp
    ossa/tools/console/test/ConAcctTest.cpp
    ossa/tools/console/test/ConIpv6Test.cpp
    ossa/tools/console/test/ConLookupTest.cpp
)
target_link_libraries(ossa_console_test PRIVATE vornet_ossa)
