# The network services' common ground: address helpers and text, the server daemon and the
# test servers. Included from ossa.cmake.
target_sources(vornet_ossa PRIVATE
    ossa/nettools/inet/inet.cpp
    ossa/nettools/daemon/daemon.cpp
    ossa/tools/servers/servers.cpp
)

# On a running stack whose clients reach the services over the loop-back path: the daemon's
# records, listeners and sessions; the test servers; the address helpers and their text.
ossa_services_kernel_test(ossa_services_test
    ossa/nettools/daemon/test/DaemonTest.cpp
    ossa/tools/servers/test/ServersTest.cpp
    ossa/nettools/ipaddr/test/IpAddrTest.cpp
    ossa/nettools/inet/test/InetTest.cpp
)

# The HTTP server and the CGI form parsers, with the services' clients on the loop-back path.
target_sources(vornet_ossa PRIVATE
    ossa/nettools/http/http.cpp
    ossa/nettools/http/httpresp.cpp
    ossa/tools/cgi/cgi.cpp
)
ossa_services_kernel_test(ossa_http_test
    ossa/nettools/http/test/HttpTest.cpp
    ossa/nettools/http/test/HttpTestFiles.cpp
    ossa/tools/cgi/test/CgiTest.cpp
)
