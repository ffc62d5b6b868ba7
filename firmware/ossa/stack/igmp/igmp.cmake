# IGMP: joined groups, multicast filters, reports, the report timer, socket joins and input.
# Included from ossa.cmake.
target_sources(vornet_ossa PRIVATE
    ossa/stack/igmp/igmp.cpp
    ossa/stack/igmp/igmpin.cpp
)

vornet_kernel_test(ossa_igmp_test
    ossa/test/IpFixture.cpp
    ossa/test/SockFixture.cpp
    ossa/test/IgmpTest.cpp
    ossa/test/StackFixture.cpp
)
target_link_libraries(ossa_igmp_test PRIVATE vornet_ossa)
