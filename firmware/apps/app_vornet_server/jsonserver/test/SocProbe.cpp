// The JSON server tests' view of the virtual SoC (SocProbe.h).
#include "apps/app_vornet_server/jsonserver/test/SocProbe.h"

#include "drv/uart/UART_stdio.h"
#include "drv/uart/test/UartFixture.h"
#include "vsoc/probe/Switch.h"

namespace json_test {

std::vector<uint32_t> configuredSwitchState()
{
    const vsoc::LookupEngine& engine = vsoc::probe::lookupEngine9g();
    std::vector<uint32_t> words;
    for (unsigned i = 0; i < engine.entries(); i++) {
        const vsoc::LookupEngine::Entry& e = engine.entry(i);
        const uint32_t type = OKU_fieldGet(e[1], OKU_TARN_W1_ENTRY_TYPE);
        const bool address = type == OKU_TARN_ENTRYTYPE_ADDRESS || type == OKU_TARN_ENTRYTYPE_VLANADDRESS;
        if (address && OKU_fieldGet(e[1], OKU_TARN_W1_AGEABLE) != 0)
            continue;
        words.insert(words.end(), e.begin(), e.end());
    }
    for (unsigned i = 0; i < vsoc::LookupEngine::k9Port.policerUnits * 8; i++) {
        const vsoc::LookupEngine::Policer& p = engine.policer(i);
        words.insert(words.end(), p.cfg.begin(), p.cfg.end());
        words.push_back(p.egressOp);
    }
    return words;
}

void openConsole()
{
    (void)UART_stdioInit(uart_test::kInstance);
}

std::string takeConsoleText()
{
    return uart_test::line();
}

}  // namespace json_test
