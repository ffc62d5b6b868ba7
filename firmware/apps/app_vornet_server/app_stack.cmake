# The application's network stack: the start-up task, its configuration and hooks, and the web
# pages with their CGI functions. Included from firmware/CMakeLists.txt after the stack.
include(${CMAKE_CURRENT_LIST_DIR}/webpages/WebPages.cmake)
add_library(vornet_app_stack OBJECT
    apps/app_vornet_server/StackConfig.cpp
    apps/app_vornet_server/NetHooks.cpp
    apps/app_vornet_server/AddressHook.cpp
    apps/app_vornet_server/StackDrops.cpp
)
target_compile_options(vornet_app_stack PRIVATE ${VORNET_FIRMWARE_OPTIONS})
target_link_libraries(vornet_app_stack PUBLIC vornet_web_pages vornet_ossa)

# The start-up task run as the kernel's static task 0 over a recording test device: the
# configuration, the hooks, the DHCP retry, the web pages and their CGI functions, restarts
# and the end of the stack.
vornet_kernel_test(app_stack_test apps/app_vornet_server/test/StackConfigTest.cpp
    apps/app_vornet_server/test/StackDropsTest.cpp)
target_link_libraries(app_stack_test PRIVATE vornet_app_stack vornet_web_pages vornet_ossa vornet_anvl vornet_board_utils vornet_board vornet_dma vornet_dma_partition)

# The firmware image runs the stack on "eth0" over the switch's host port: the device, the
# interface callbacks and the switch configuration behind them.
target_sources(vornet PRIVATE apps/app_vornet_server/NetDevices.cpp)
target_link_libraries(vornet PRIVATE vornet_app_stack vornet_web_pages vornet_ossa vornet_app_netif vornet_drebanvl vornet_app_switch)
