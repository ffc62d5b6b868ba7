# vornet-ipc: the inter-core messaging client, and its black-box test against a test image
# that starts the transport as the start-up tasks will.
add_executable(vornet-ipc ${CMAKE_CURRENT_LIST_DIR}/vornet_ipc.cpp ${CMAKE_CURRENT_LIST_DIR}/IpcClient.cpp)
target_link_libraries(vornet-ipc PRIVATE vsoc_ipc)
target_compile_options(vornet-ipc PRIVATE -Wall -Wextra ${VORNET_WERROR})
set_target_properties(vornet-ipc PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
foreach(as 4 0)
    add_test(NAME ipc_client_exchanges_with_the_image_as_${as}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/system/ipc_client.sh $<TARGET_FILE:ipc_peer_image>
                     $<TARGET_FILE:vornet-ipc> ${as})
    add_test(NAME ipc_client_second_session_as_${as}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/system/ipc_sessions.sh $<TARGET_FILE:ipc_peer_image>
                     $<TARGET_FILE:vornet-ipc> ${as})
    add_test(NAME ipc_client_overlapping_session_as_${as}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/system/ipc_session_overlap.sh $<TARGET_FILE:ipc_peer_image>
                     $<TARGET_FILE:vornet-ipc> ${as})
endforeach()
# Another process misusing the shared memory file.
foreach(scenario second corrupt kickfile starting truncate scramble)
    add_test(NAME ipc_client_peer_faults_${scenario}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/system/ipc_peer_faults.sh $<TARGET_FILE:ipc_peer_image>
                     $<TARGET_FILE:vornet-ipc> ${scenario})
endforeach()
# Real time against the host clock: kept apart from the parallel run, whose load would stretch
# the image's boot.
set_tests_properties(ipc_client_exchanges_with_the_image_as_4 ipc_client_exchanges_with_the_image_as_0
                     ipc_client_second_session_as_4 ipc_client_second_session_as_0
                     ipc_client_overlapping_session_as_4 ipc_client_overlapping_session_as_0
                     ipc_client_peer_faults_second ipc_client_peer_faults_corrupt
                     ipc_client_peer_faults_kickfile ipc_client_peer_faults_starting
                     ipc_client_peer_faults_truncate
                     ipc_client_peer_faults_scramble
                     PROPERTIES RUN_SERIAL TRUE TIMEOUT 60)
