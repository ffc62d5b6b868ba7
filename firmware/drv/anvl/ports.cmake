# The switch's ports and statistics: the switch core, MAC-sliver and SGMII register layers, the
# host port, MAC port and statistics modules, and their tests. Included from
# firmware/CMakeLists.txt after anvl.cmake.
target_sources(vornet_anvl PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/../../oku/src/ip/anvl/V5/priv/OkuAnvl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../oku/src/ip/anvl/V5/priv/OkuAnvlSliver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../../oku/src/ip/anvl/V5/priv/OkuSgmii.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/AnvlHostPort.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/AnvlPort.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/AnvlStats.cpp
)

vornet_kernel_test(anvl_ports_test
    drv/anvl/test/OkuAnvlTest.cpp
    drv/anvl/test/AnvlStatsTest.cpp
    drv/anvl/test/AnvlHostPortTest.cpp
)
target_link_libraries(anvl_ports_test PRIVATE vornet_anvl vornet_dma vornet_dma_partition)
