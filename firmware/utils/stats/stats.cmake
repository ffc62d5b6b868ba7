# The console print-out of a port's switch statistics. Included from firmware/CMakeLists.txt.
add_library(vornet_app_stats_print OBJECT utils/stats/AnvlAppStatsPrint.cpp)
target_compile_options(vornet_app_stats_print PRIVATE ${VORNET_FIRMWARE_OPTIONS})
target_link_libraries(vornet_app_stats_print PUBLIC vornet_kernel)
target_link_libraries(vornet PRIVATE vornet_app_stats_print)

vornet_kernel_test(app_stats_print_test utils/stats/test/AnvlAppStatsPrintTest.cpp)
target_link_libraries(app_stats_print_test PRIVATE vornet_app_stats_print)
