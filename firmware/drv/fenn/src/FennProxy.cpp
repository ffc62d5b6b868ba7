// Proxy threads: allocation from this core's range, configuration and release.
#include "drv/fenn/src/FennProxy.h"

#include "drv/fenn/src/FennRing.h"
#include "drv/pavclient/src/PavclientRm.h"

namespace {

constexpr char kFile[] = "src/fenn_proxy";
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

bool proxyUsable(Fenn_ProxyHandle proxy) { return proxy->proxyInitDone == FENN_INIT_DONE && Fenn_drvReady(proxy->drvHandle); }

}  // namespace

int32_t Fenn_proxyAlloc(Fenn_DrvHandle drvHandle, Fenn_ProxyHandle proxyHandle, uint16_t proxyNum)
{
    if (drvHandle == nullptr || proxyHandle == nullptr) return FENN_EBADARGS;
    if (!Fenn_drvReady(drvHandle)) return FENN_EFAIL;
    const bool fromRm = proxyNum == FENN_PROXY_ANY;
    uint16_t num = proxyNum;
    if (fromRm) {
        num = Fenn_rmAllocProxy(drvHandle);
        if (num == FENN_PROXY_INVALID) return FENN_EALLOC;
    } else if (num >= drvHandle->maxProxy) {
        Fenn_printf(drvHandle, "[Error] Out of range proxy index!!!\n");
        return FENN_EINVALID_PARAMS;
    }
    zelpav_msg_rm_proxy_cfg_req req = {};
    req.valid_params = 0;
    req.nav_id = drvHandle->devIdProxy;
    req.index = num;
    Fenn_forgetOwnProxyAim();
    const int32_t status = Pavclient_rmSetProxyCfg(&req, kWaitForever);
    if (status != FENN_SOK) {
        Fenn_printf(drvHandle, "[Error] PavClient Set proxy config failed!!!\n");
        if (fromRm) Fenn_rmFreeProxy(num, drvHandle);
        return status;
    }
    proxyHandle->drvHandle = drvHandle;
    proxyHandle->proxyNum = num;
    proxyHandle->proxyAddr = 0;
    proxyHandle->proxyInitDone = FENN_INIT_DONE;
    return FENN_SOK;
}

int32_t Fenn_proxyConfig(Fenn_ProxyHandle proxyHandle, const Fenn_ProxyCfg* proxyCfg)
{
    if (proxyHandle == nullptr || proxyCfg == nullptr) return FENN_EBADARGS;
    if (!proxyUsable(proxyHandle)) return FENN_EFAIL;
    Fenn_DrvHandle drv = proxyHandle->drvHandle;
    // A code beyond the largest element is refused as the thread would refuse its size.
    if (proxyCfg->elemSize > FENN_ELEM_SIZE_CODE_MAX) {
        Fenn_printf(drv, "[Error] Proxy config failed!!!\n");
        return FENN_EFAIL;
    }
    const OKU_ProxyThreadCfg thread = {proxyCfg->proxyMode, 4u << proxyCfg->elemSize, proxyCfg->ringNum, FENN_PROXY_NO_ERR_EVENT};
    // The own thread's aim is forgotten before the write, so a push that cuts in points the thread
    // itself, and after it, so no later push relies on the aim it had.
    Fenn_forgetOwnProxyAim();
    const int32_t status = OKU_proxyCfgThread(&drv->proxyCfg, drv->proxyTargetNumRing, proxyHandle->proxyNum, &thread);
    Fenn_forgetOwnProxyAim();
    if (status != 0) {
        Fenn_printf(drv, "[Error] Proxy config failed!!!\n");
        return status;
    }
    proxyHandle->proxyAddr = OKU_proxyGetDataAddr(&drv->proxyCfg, drv->proxyTargetNumRing, proxyHandle->proxyNum, thread.elSz);
    return FENN_SOK;
}

// The controller is not told: the thread stays open to this host.
int32_t Fenn_proxyFree(Fenn_ProxyHandle proxyHandle)
{
    if (proxyHandle == nullptr) return FENN_EBADARGS;
    if (!proxyUsable(proxyHandle)) return FENN_EFAIL;
    Fenn_DrvHandle drv = proxyHandle->drvHandle;
    if (FENN_CHECK(drv, kFile, proxyHandle->proxyNum != FENN_PROXY_INVALID)) Fenn_rmFreeProxy(proxyHandle->proxyNum, drv);
    proxyHandle->proxyNum = FENN_PROXY_INVALID;
    proxyHandle->drvHandle = nullptr;
    proxyHandle->proxyAddr = 0;
    proxyHandle->proxyInitDone = 0;
    return FENN_SOK;
}
