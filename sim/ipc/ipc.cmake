# The shared memory, its mailbox FIFOs and another core's side of a queue pair: a library of
# its own so that host-side clients link it without the SoC.
add_library(vsoc_ipc STATIC
    ${CMAKE_CURRENT_LIST_DIR}/MailboxFifos.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RemoteCore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SharedMemory.cpp
)
target_include_directories(vsoc_ipc PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/firmware)
target_compile_options(vsoc_ipc PRIVATE -Wall -Wextra ${VORNET_WERROR})
