// The services the stack image starts while the stack runs, each named in --services (kept
// apart from the image's host-side code, whose host socket headers would clash with the stack's
// own socket names):
//   test-servers  the test servers behind the server daemon, registered as the application's
//                 network-open hook registers them: TCP echo 7, UDP echo 7, data sources 1000
//                 and 1002, null sink 1001, out-of-band sender 999 (IPv4)
#pragma once

// The --services value, names separated by commas; false for a name the image does not know.
bool services_select(const char* list);
// Whether the test servers were named.
bool services_test_servers();
// The help lines of the option.
const char* services_usage();

// From the stack's open callback, in task context, without the lock. withUdpEcho: the test
// servers' UDP echo takes port 7 (the image's own IPv4 echo does not run).
void services_start(bool withUdpEcho);
// From the close callback: frees what services_start registered.
void services_stop();
