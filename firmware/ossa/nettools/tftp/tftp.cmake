# The TFTP client. Included from ossa.cmake.
target_sources(vornet_ossa PRIVATE ossa/nettools/tftp/tftp.cpp)

# On a running stack against a scripted server on the stack's own addresses (the loop-back path).
ossa_services_kernel_test(ossa_tftp_test ossa/nettools/tftp/test/TftpTest.cpp)
