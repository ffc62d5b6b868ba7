// The console session: a line-oriented command interpreter on one end of a pipe whose other end
// the telnet server bridges to the network. ConsoleOpen is the telnet server's terminal
// callback; at most one console runs at a time. The console prints a banner naming the peer,
// asks for the console password, then reads command lines, splits them into words and runs the
// command's row of the command table.
//
// The password is a setting of the firmware image (ConsoleSetPassword); it is never empty, and
// while none is set no login succeeds. Three failed logins end the session, and so does a login
// not completed within CON_LOGIN_SECONDS of the first prompt (the connection is closed silently,
// as after the idle limit), so a connection that never logs in cannot keep the console.
//
// Output goes through ConPrintf, from the console task or any task a command started; once the
// console has ended its output is dropped. Input (ConGetCh, ConGetString) is read by the console
// task alone; the end of input is reported to the caller, which returns and cleans up.
#pragma once

#include <cstdint>

#include "ossa/stack/sock/socket.h"

constexpr int CON_PASSWORD_BYTES = 32;   // 31 characters and the NUL
constexpr int CON_LINE_BYTES = 80;
constexpr int CON_MAX_WORDS = 10;
constexpr int CON_PRINT_BYTES = 128;     // one piece of output
constexpr int CON_INPUT_BYTES = 32;
constexpr int CON_IDLE_SECONDS = 300;
// The whole login, from the first password prompt to the right password, must end within this;
// a connection that has not logged in by then is closed, so it cannot hold the one console.
constexpr int CON_LOGIN_SECONDS = 60;
// The console task runs the lookups, the transfers and the self-tests on its stack: 2,908 bytes
// at most in the optimised build with every command (4,868 of the 16,384 of the sanitizer build),
// so 6,144 bytes leave about as much again free.
constexpr int CON_TASK_STACK = 6144;
// Each failed login in a row (across sessions, until a login succeeds) waits one step longer
// before its answer, up to the bound, so guessing is slow; the console slot stays taken meanwhile.
constexpr uint32_t CON_LOGIN_PAUSE_STEP_MS = 1000;
constexpr uint32_t CON_LOGIN_PAUSE_MAX_MS = 16000;
constexpr int CON_EOF = -1;   // ConGetCh and ConGetString: the input has ended
// ConGetString's echo for command lines: as 1, but the words after a leading "pswd" echo as '*'
// so a new password never shows.
constexpr int CON_ECHO_COMMAND = 3;

// A command's handler: ntok words after the command word, tok[0] .. tok[ntok - 1].
typedef void (*CON_CMDFXN)(int ntok, char* tok[]);

struct CON_COMMAND {
    const char* name;   // compared without regard to case
    CON_CMDFXN handler;
};

struct CONSTATS {
    uint32_t OutputDropped;   // ConPrintf calls made while no console ran
    uint32_t LoginFailures;
};

extern "C" {
extern CONSTATS con_stats;

// The terminal callback: the telnet side's pipe end, or INVALID_SOCKET when no pipe could be
// made. A busy console or a task that could not start is told to the client on that end.
SOCKET ConsoleOpen(sockaddr* pClient);
// Frees the console slot; the console task calls it on its way out.
void ConsoleClose(void);
// The body of the console task.
void console(uintptr_t sCon, uintptr_t pClient);

// Sets the console password: 0, or -1 (unchanged) for an empty one or one over 31 characters.
int ConsoleSetPassword(const char* password);

// Formats and sends one text to the console; a text longer than one piece goes in several.
// The result is the formatted length, whatever the sends did.
int ConPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// An IPv4 address (network order) in dotted decimal, without a newline.
void ConPrintIPN(uint32_t IPAddr);
// The next input byte (LF skipped), or CON_EOF once the input has ended (300 s idle, the login
// time-out, closed, failed). Console task only.
int ConGetCh(void);
// One edited line of at most max - 1 characters into buf; echo 1 echoes them, 2 echoes '*',
// CON_ECHO_COMMAND as 1 but masks a new password.
// The number stored, or CON_EOF once the input has ended. Console task only.
int ConGetString(char* buf, int max, int echo);
}
