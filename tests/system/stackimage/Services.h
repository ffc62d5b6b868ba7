// The services the stack image starts while the stack runs, each named in --services (kept
// apart from the image's host-side code, whose host socket headers would clash with the stack's
// own socket names):
//   test-servers  the test servers behind the server daemon, registered as the application's
//                 network-open hook registers them: TCP echo 7, UDP echo 7, data sources 1000
//                 and 1002, null sink 1001, out-of-band sender 999 (IPv4)
//   http          the HTTP server on port 80 of every local address, serving the test web
//                 files and CGIs (HttpTestFiles.h); the web account "username" of realm 1 when
//                 a web password is given
//   telnet        the console behind the telnet server on port 23 of every local address,
//                 with the given console password or one made for the run
#pragma once

// The --services value, names separated by commas; false for a name the image does not know.
bool services_select(const char* list);
// Whether the test servers were named.
bool services_test_servers();
// The web account's password (kept as given until the stack starts, then stored hashed).
void services_web_password(const char* password);
// The console's password, kept as given (a made one for the run when none is given).
void services_console_password(const char* password);
// The help lines of the option.
const char* services_usage();

// From the stack's open callback, in task context, without the lock. withUdpEcho: the test
// servers' UDP echo takes port 7 (the image's own IPv4 echo does not run).
void services_start(bool withUdpEcho);
// From the close callback: frees what services_start registered.
void services_stop();
