// IPv4 addresses as text: the dotted form printed, and parsed in the classic forms (one to four
// parts, each decimal, octal with a leading 0 or hexadecimal with a leading 0x). Pure functions
// of their arguments, callable from any task.
//
// Parsing keeps the long-standing quirks callers rely on: 8 and 9 count as digits of an octal
// part (019 is 17), blanks are skipped anywhere, a part wraps beyond 32 bits, a dot after the
// fourth part ends the text, an empty part is 0 and a trailing dot adds none.
#pragma once

#include <cstdint>

#include "ossa/stack/sock/sock.h"

constexpr uint32_t IPN_TEXT_LEN = 16;   // "255.255.255.255" and its terminator

extern "C" {
// Writes IPAddr (network order) as "%d.%d.%d.%d" into str, which holds IPN_TEXT_LEN bytes.
void NtIPN2Str(uint32_t IPAddr, char* str);
}

// C++ linkage keeps these two apart from the host C library's functions of the same names.
// 1 with the address (network order) in *addr; 0 for text that is no address, *addr untouched.
int inet_aton(const char* str, in_addr* addr);
// The address inet_aton reads, or 0 (also for "0.0.0.0").
uint32_t inet_addr(const char* str);
