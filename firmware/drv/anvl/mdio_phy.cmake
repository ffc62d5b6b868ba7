# The MDIO controller's register layer, the MDIO and PHY modules and the PHY drivers, with
# their tests. Included from firmware/CMakeLists.txt after anvl.cmake.
target_sources(vornet_anvl PRIVATE
    oku/src/ip/mdio/OkuMdio.cpp
    drv/anvl/src/AnvlMdio.cpp
    drv/anvl/src/AnvlPhy.cpp
    drv/anvl/src/AnvlPhyAccess.cpp
    drv/anvl/src/phy/AnvlPhyDrvTable.cpp
    drv/anvl/src/phy/GenericPhy.cpp
    drv/anvl/src/phy/Px4417.cpp
    drv/anvl/src/phy/Px4422.cpp
    drv/anvl/src/phy/Vsc8514.cpp
)

vornet_kernel_test(anvl_mdio_phy_test
    drv/anvl/test/AnvlMdioTest.cpp
    drv/anvl/test/AnvlPhyTest.cpp
    drv/anvl/test/AnvlPhyFsmTest.cpp
    drv/anvl/test/AnvlMdioPhyIoctlTest.cpp
)
target_link_libraries(anvl_mdio_phy_test PRIVATE vornet_anvl vornet_dma vornet_dma_partition)
