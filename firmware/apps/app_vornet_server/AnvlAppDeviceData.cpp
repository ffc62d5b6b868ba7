// The firmware's device data: version, build date and commit, the clients' permissions and
// the console UART.
#include "apps/app_vornet_server/AnvlAppDeviceData.h"

#include <string.h>

#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "oku/src/OkuSocMap.h"

const char gAnvlAppBuildDate[12] = __DATE__;
const char gAnvlAppCommitId[] = "";

namespace {

constexpr uint32_t kVersionMajor = 0, kVersionMinor = 1, kVersionRev = 1;
constexpr uint32_t kPermissionFlags = 0x01ffffff;   // the 25 low bits: the clients' business
// Where each part of the date sits in the build date text.
constexpr size_t kYearAt = 7, kMonthAt = 0, kDayAt = 4;

}  // namespace

void AnvlApp_getMaeloDeviceData(uint32_t /*host_id*/, rpmsg_kdrv_ethswitch_device_data* eth_dev_data)
{
    rpmsg_kdrv_ethswitch_firmware_version_info& v = eth_dev_data->fw_ver;
    v.major = kVersionMajor;
    v.minor = kVersionMinor;
    v.rev = kVersionRev;
    memcpy(v.year, gAnvlAppBuildDate + kYearAt, sizeof v.year);
    memcpy(v.month, gAnvlAppBuildDate + kMonthAt, sizeof v.month);
    memcpy(v.date, gAnvlAppBuildDate + kDayAt, sizeof v.date);
    memset(v.commit_hash, 0, sizeof v.commit_hash);
    memcpy(v.commit_hash, gAnvlAppCommitId, strnlen(gAnvlAppCommitId, sizeof v.commit_hash));
    eth_dev_data->permission_flags = kPermissionFlags;
    eth_dev_data->uart_connected = 1;
    eth_dev_data->uart_id = OKU_SOC_UART_CONSOLE_INSTANCE;
}

// Each line is one string on the console: a zero character (the empty commit's) ends it there.
void app_ethrdev_srv_print_maelo_device_data(uint32_t host_id)
{
    rpmsg_kdrv_ethswitch_device_data d;
    AnvlApp_getMaeloDeviceData(host_id, &d);
    const rpmsg_kdrv_ethswitch_firmware_version_info& v = d.fw_ver;
    AnvlAppUtils_print("MAELO Version:%2d.%2d.%2d\n", static_cast<int>(v.major), static_cast<int>(v.minor),
                       static_cast<int>(v.rev));
    AnvlAppUtils_print("MAELO Build Date (YYYY/MMM/DD):%c%c%c%c/%c%c%c/%c%c\n", v.year[0], v.year[1], v.year[2],
                       v.year[3], v.month[0], v.month[1], v.month[2], v.date[0], v.date[1]);
    AnvlAppUtils_print("MAELO Commit SHA:%c%c%c%c%c%c%c%c\n", v.commit_hash[0], v.commit_hash[1], v.commit_hash[2],
                       v.commit_hash[3], v.commit_hash[4], v.commit_hash[5], v.commit_hash[6], v.commit_hash[7]);
    AnvlAppUtils_print("MAELO PermissionFlag:0x%x, UART Connected:%s,UART Id:%d", static_cast<unsigned>(d.permission_flags),
                       d.uart_connected != 0 ? "true" : "false", static_cast<int>(d.uart_id));
}
