# Inter-processor messaging: mailboxes and the processor table, virtqueues and the resource
# table, message endpoints and the name service.
add_library(vornet_ipc OBJECT
    drv/ipc/src/Ipc.cpp
    drv/ipc/src/IpcMailbox.cpp
    drv/ipc/src/IpcMp.cpp
    drv/ipc/src/IpcOsal.cpp
    drv/ipc/src/IpcResourceTable.cpp
    drv/ipc/src/IpcUtils.cpp
    drv/ipc/src/Mailbox.cpp
    drv/ipc/src/RPMessage.cpp
    drv/ipc/src/RPMessageNs.cpp
    drv/ipc/src/Virtio.cpp
    drv/ipc/src/VirtioIpc.cpp
)
target_compile_options(vornet_ipc PRIVATE ${VORNET_FIRMWARE_OPTIONS})
target_link_libraries(vornet_ipc PUBLIC vornet_kernel)
target_link_libraries(vornet PRIVATE vornet_ipc)

vornet_kernel_test(ipc_mailbox_test drv/ipc/test/IpcMailboxTest.cpp)
target_link_libraries(ipc_mailbox_test PRIVATE vornet_ipc)
# The whole transport against in-process models of the other cores.
vornet_kernel_test(ipc_transport_test drv/ipc/test/StartTransport.cpp drv/ipc/test/TransportFixture.cpp
                   drv/ipc/test/VirtioTest.cpp drv/ipc/test/TransportTest.cpp)
target_link_libraries(ipc_transport_test PRIVATE vornet_ipc)
# The name table filled for good, in a process of its own.
vornet_kernel_test(ipc_names_test drv/ipc/test/StartTransport.cpp drv/ipc/test/TransportFixture.cpp
                   drv/ipc/test/NameTableTest.cpp)
target_link_libraries(ipc_names_test PRIVATE vornet_ipc)

# A test image that starts the transport and echoes on an announced endpoint.
add_executable(ipc_peer_image drv/ipc/test/PeerImage.cpp drv/ipc/test/StartTransport.cpp)
target_compile_options(ipc_peer_image PRIVATE ${VORNET_FIRMWARE_OPTIONS})
target_link_libraries(ipc_peer_image PRIVATE vornet_kernel vornet_ipc vsoc_entry)
target_link_options(ipc_peer_image PRIVATE ${VORNET_ENTRY_LINK_OPTIONS})
