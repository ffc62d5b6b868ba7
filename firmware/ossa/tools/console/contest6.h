// The self-tests of the stack's IPv6 socket interface, the "test" words of the console's "ipv6"
// command. Each runs in the console task to its end and reports by printing, with verdict lines
// that begin "TEST PASSED" or "TEST FAILED"; some start child tasks that share the test's socket.
// The tests that take an address get the number of words after the test name (ntok), the
// address text and the scope identifier text (null when not typed).
#pragma once

extern "C" {
// The words after "ipv6 test" (ntok of them, tok[0] the test name): runs the test the name and
// the count select, or prints the tests' help when there are none; a name or count that fits no
// test prints nothing.
void ConCmdIPv6Test(int ntok, char* tok[]);

void V6TestIPv6ConversionAPI(void);
void V6TimeoutTest(void);
void v6TestTFTP(int ntok, char* strIPAddress, char* File, char* ptrScopeId);
void V6TCPOOBTest(int ntok, char* strIPAddress, char* ptrScopeId, int fInline);
void V6TestTCPEcho(int ntok, char* strIPAddress, char* ptrScopeId);
void V6TCPRaceTest(int ntok, char* strIPAddress, char* ptrScopeId);
void V6TCPShutdownWriteAPITest(int ntok, char* strIPAddress, char* ptrScopeId);
void V6ReuseTest(int ntok, char* strIPAddress, char* ptrScopeId);
void V6TCPConnectAPITest1(int ntok, char* strIPAddress, char* ptrScopeId);
void V6TCPConnectAPITest2(int ntok, char* strIPAddress, char* ptrScopeId);
void V6TCPConnectFlood(int ntok, char* strIPAddress, char* ptrScopeId);
void V6TCPShutdownTest1(int ntok, char* strIPAddress, char* ptrScopeId, int fClose);
void V6TCPShutdownTest2(int ntok, char* strIPAddress, char* ptrScopeId, int fClose);
void V6ShareTest(int ntok, char* strIPAddress, char* ptrScopeId);
void V6UDPShareRxTest(int ntok, char* strIPAddress, char* ptrScopeId);
void V6StatusTest(int ntok, char* strIPAddress, char* ptrScopeId);
}
