// The board's settings store: named texts the firmware reads at start, as it would read a
// board's persistent configuration. On the virtual SoC the store is filled from the command
// line (--web-user, --web-password, --console-password); the SoC never prints a value.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The value of a setting ("web-user", "web-password", "console-password"), or null when it was
// not given. The text lives as long as the process.
const char* vsoc_setting(const char* name);

#ifdef __cplusplus
}
#endif
