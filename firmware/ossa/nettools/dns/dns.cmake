# The DNS resolver: messages, local answers, the name servers. Included from ossa.cmake.
target_sources(vornet_ossa PRIVATE
    ossa/nettools/dns/dnsmsg.cpp
    ossa/nettools/dns/dnslocal.cpp
    ossa/nettools/dns/dns.cpp
)

# Messages as tables of bytes; the resolver on a running stack against scripted name servers
# on the stack's own addresses (the loop-back path), and its local answers from the
# configuration.
ossa_services_kernel_test(ossa_dns_test
    ossa/nettools/dns/test/DnsFixture.cpp
    ossa/nettools/dns/test/DnsMsgTest.cpp
    ossa/nettools/dns/test/DnsResolverTest.cpp
    ossa/nettools/dns/test/DnsLocalTest.cpp
)
