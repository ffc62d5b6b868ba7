// The packet pool as the start-up configuration generates it: 1536 headers and 1536 buffers
// of 1664 bytes, buffer i owned by header i.
#include "ossa/stack/pbm/pbm.h"

const uint32_t zel_ossa_config_Global_numFrameBuf = PBM_POOL_FRAMES;
const uint32_t zel_ossa_config_Global_sizeFrameBuf = PBM_POOL_FRAME_SIZE;
PBM_Pkt zel_ossa_config_Global_pHdrMem[PBM_POOL_FRAMES];
alignas(8) uint8_t zel_ossa_config_Global_pBufMem[PBM_POOL_FRAMES * PBM_POOL_FRAME_SIZE];
