# The stack's test image (tests/system/README.md): the kernel and the network stack on a test
# device on port 0's wire. Included from tests/system/CMakeLists.txt.
add_executable(vornet_stack_image ${CMAKE_CURRENT_LIST_DIR}/StackImage.cpp ${CMAKE_CURRENT_LIST_DIR}/UdpEcho.cpp
               ${CMAKE_CURRENT_LIST_DIR}/RawEcho.cpp ${CMAKE_CURRENT_LIST_DIR}/TcpServers.cpp
               ${CMAKE_CURRENT_LIST_DIR}/DnsProbe.cpp ${CMAKE_CURRENT_LIST_DIR}/Services.cpp
               ${CMAKE_CURRENT_LIST_DIR}/DhcpClient.cpp
               ${CMAKE_CURRENT_LIST_DIR}/Lookup.cpp
               ${CMAKE_CURRENT_LIST_DIR}/Tftp6.cpp
               ${PROJECT_SOURCE_DIR}/firmware/ossa/nettools/http/test/HttpTestFiles.cpp)
target_link_libraries(vornet_stack_image PRIVATE vornet_ossa vornet_kernel vsoc_entry vsoc_extra_args)
target_compile_options(vornet_stack_image PRIVATE -Wall -Wextra ${VORNET_WERROR})
vornet_link_optimised(vornet_stack_image)
