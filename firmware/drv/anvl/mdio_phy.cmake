# The MDIO controller's register layer, the MDIO and PHY modules and the PHY drivers, with
# their tests. Included from firmware/CMakeLists.txt after anvl.cmake.
target_sources(vornet_anvl PRIVATE
    oku/src/ip/mdio/OkuMdio.cpp
    drv/anvl/src/AnvlMdio.cpp
)

vornet_kernel_test(anvl_mdio_phy_test
    drv/anvl/test/AnvlMdioTest.cpp
)
target_link_libraries(anvl_mdio_phy_test PRIVATE vornet_anvl vornet_dma vornet_dma_partition)
