// The "eth0" network interface over the switch host port.
#include "drv/anvl/drebanvl/dreb_ossa.h"

#include <string.h>

#include "drv/anvl/drebanvl/ossa2anvl.h"
#include "ossa/os/mem.h"
#include "qel/runtime/System.h"

NETIF_DEVICE gNetIfDeviceObj;

int DREB_OSSA_init(STKEVENT_Handle hEvent)
{
    NETIF_DEVICE* dev = &gNetIfDeviceObj;
    memset(dev, 0, sizeof *dev);
    dev->flags = NETIF_FLAG_STATIC;
    strncpy(dev->name, "eth0", sizeof dev->name);
    dev->mtu = DREB_OSSA_MTU;
    // pvt_data has two meanings in turn: the stack's event handle until DREB_OSSA_start has read
    // it, then the glue handle that stop and poll cast it to. It and the operations have to be set
    // before DREBRegister, because start runs from inside the registration.
    dev->pvt_data = hEvent;
    dev->start = DREB_OSSA_start;
    dev->stop = DREB_OSSA_stop;
    dev->poll = DREB_OSSA_poll;
    dev->send = DREB_OSSA_send;
    dev->pkt_service = DREB_OSSA_pktService;
    dev->ioctl = DREB_OSSA_ioctl;
    dev->add_header = DREBAddEthernetHeader;
    if (DREBRegister(dev) < 0) {
        qel_runtime_System_printf__E("[DREB_OSSA] Error: Unable to register the ANVL\n");
        return -1;
    }
    qel_runtime_System_printf__E("[DREB_OSSA] Registration of the ANVL Successful\n");
    return 0;
}

int DREB_OSSA_start(NETIF_DEVICE* dev)
{
    Ossa2Anvl_Handle h = Ossa2Anvl_open(static_cast<STKEVENT_Handle>(dev->pvt_data));
    if (h == nullptr) {
        qel_runtime_System_printf__E("[DREB_OSSA] Failed to start ANVL \n");
        return -1;
    }
    dev->pvt_data = h;
    mmCopy(dev->mac_address, h->appInfo.rxInfo.macAddr, sizeof dev->mac_address);
    h->ossaRxFilter = OSSA2ANVL_RX_FILTER_DEFAULT;
    Ossa2Anvl_setRx(h);
    h->printFxnCb("[DREB_OSSA] ANVL has been started successfully\n");
    return 0;
}

int DREB_OSSA_stop(NETIF_DEVICE* dev)
{
    // The close comes first because the glue handle is kept only in the record that the memset
    // wipes. Afterwards name, operations and handle are all gone, so DREB_OSSA_init has to fill
    // the record again before another start.
    Ossa2Anvl_close(static_cast<Ossa2Anvl_Handle>(dev->pvt_data));
    memset(dev, 0, sizeof *dev);
    return 0;
}

void DREB_OSSA_poll(NETIF_DEVICE* dev, uint32_t timer_tick)
{
    if (timer_tick != 0)
        Ossa2Anvl_periodicFxn(static_cast<Ossa2Anvl_Handle>(dev->pvt_data));
}
