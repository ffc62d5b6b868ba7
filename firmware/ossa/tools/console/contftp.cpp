// The console's "tftp" command (contftp.h).
#include "ossa/tools/console/contftp.h"

#include <cstring>

#include "ossa/nettools/tftp/tftp.h"
#include "ossa/os/mem.h"
#include "ossa/tools/console/connslook.h"
#include "ossa/tools/console/conprint.h"
#include "ossa/tools/console/console.h"

namespace {

// The y/n answer to the display offer; false for n, N and the end of input.
bool wants_display()
{
    for (;;) {
        const int c = ConGetCh();
        if (c == 'y' || c == 'Y') return true;
        if (c == 'n' || c == 'N' || c == CON_EOF) return false;
    }
}

struct Target4 {
    uint32_t IPAddr;
    const char* szFileName;
};

int recv4(const void* target, char* buf, uint32_t* size, uint16_t* code)
{
    const auto* t = static_cast<const Target4*>(target);
    return NtTftpRecv(t->IPAddr, t->szFileName, buf, size, code);
}

}  // namespace

extern "C" {

void ConCmdTFTP(int ntok, char* tok[])
{
    static const char* const kHelp[] = {
        "\n[TFTP Command]\n",
        "\nCalled to retrieve a file from a TFTP server.\n\n",
        "tftp x.x.x.x myfile  - Retrieve 'myfile' from IP address\n",
        "tftp hostname myfile - Resolve 'hostname' and retrieve 'myfile'\n\n",
    };
    if (ntok == 0) {
        ConPrintLines(kHelp);
        return;
    }
    if (ntok != 2) {
        ConPrintf("\nIllegal argument. Type 'tftp' for help\n");
        return;
    }
    uint32_t addr = 0;
    if (!ConStrToIPN(tok[0], &addr)) {
        ConPrintf("Invalid address\n\n");
        return;
    }
    TestTFTP(addr, tok[1]);
}

void TestTFTP(uint32_t IPAddr, const char* szFileName)
{
    const Target4 target{IPAddr, szFileName};
    ConTftpRun(recv4, &target);
}

void ConTftpRun(CON_TFTP_RECV recv, const void* target)
{
    char* buf = static_cast<char*>(mmAlloc(CON_TFTP_BUFFER_BYTES));
    if (!buf) {
        ConPrintf("\nFailed allocating temp buffer\n");
        return;
    }
    uint32_t size = CON_TFTP_BUFFER_BYTES;
    uint16_t code = 0;
    const int rc = recv(target, buf, &size, &code);
    if (rc < 0) {
        ConPrintf("\nTFTP Reported Error: %d\n", rc);
        // The server's message ends at its first zero byte within what the client copied; the
        // rest of the buffer is not the server's.
        if (rc == TFTP_SERVER_ERROR)
            ConPrintf("TFTP Server Error: %d (%.*s)\n", code, static_cast<int>(strnlen(buf, size)), buf);
    } else {
        ConPrintf("\nFile Retrieved: Size is %d\n", static_cast<int>(size));
        const uint32_t shown = rc == TFTP_TRUNCATED ? CON_TFTP_BUFFER_BYTES : size;
        ConPrintf("\nDisplay (%d bytes) (y/n)\n", static_cast<int>(shown));
        if (wants_display())
            for (uint32_t i = 0; i < shown; ++i) ConPrintf("%c", buf[i]);
        ConPrintf("\n");
    }
    mmFree(buf);
}

}  // extern "C"
