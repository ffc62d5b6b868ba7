// The device-management controller's model: dispatch by message type, faults, answers, and
// one handler per request.
#include "sim/devices/control/DeviceManager.h"

#include <algorithm>
#include <cstring>

#include "drv/pavclient/src/PavclientPmMsg.h"
#include "drv/pavclient/src/PavclientRmMsg.h"
#include "oku/src/OkuSocMap.h"

namespace vsoc {
namespace {

// Controller device ids of the DMA blocks: main and MCU instance.
struct DmaBlockIds {
    // Handlers pick a column of this table with a pointer to member, so a field is the role a
    // block plays and a row is one instance.
    std::uint16_t ring, engine, interconnect, proxy;
};
constexpr DmaBlockIds kDmaInstances[] = {
    {OKU_SOC_DEVID_LOBBE, OKU_SOC_DEVID_FENNP, OKU_SOC_DEVID_NUVI, OKU_SOC_DEVID_PROXY},
    {OKU_SOC_DEVID_MCU_LOBBE, OKU_SOC_DEVID_MCU_FENNP, OKU_SOC_DEVID_MCU_NUVI, OKU_SOC_DEVID_MCU_PROXY},
};

// Checks one role across the instances: the id of a ring block passes with &DmaBlockIds::ring but
// fails with &DmaBlockIds::engine. The resource handlers run this before they store anything, so
// their maps hold entries for known blocks alone.
template <class Member>
bool isDmaBlock(std::uint32_t navId, Member member)
{
    return std::any_of(std::begin(kDmaInstances), std::end(kDmaInstances),
                       [&](const DmaBlockIds& ids) { return ids.*member == navId; });
}

// The field-valid bits irqSet accepts. A request with a bit outside this mask is refused, so a
// newly supported parameter has to be added here as well as in decodeRoute.
constexpr std::uint32_t kIrqValidMask = ZELPAV_RM_IRQ_VALID_DST_ID |
                                        ZELPAV_RM_IRQ_VALID_DST_HOST_IRQ |
                                        ZELPAV_RM_IRQ_VALID_IA_ID | ZELPAV_RM_IRQ_VALID_VINT |
                                        ZELPAV_RM_IRQ_VALID_GLOBAL_EVENT |
                                        ZELPAV_RM_IRQ_VALID_VINT_STATUS_BIT_INDEX |
                                        ZELPAV_RM_IRQ_VALID_SECONDARY_HOST;

constexpr std::uint8_t kDeviceOn = 2;   // highest device state: 0 off, 1 retention, 2 on

// Copies a record out of raw bytes, because the message window promises no alignment for a direct
// cast. The caller must have checked that sizeof(Record) bytes are there; for handlers, receive
// does so against the table's requestBytes.
template <class Record>
Record load(const std::uint8_t* bytes)
{
    Record r;
    std::memcpy(&r, bytes, sizeof r);
    return r;
}

// Writes the whole record, its header bytes included. The target must have room for
// sizeof(Record), which for handlers comes from the table's responseBytes.
template <class Record>
void store(std::uint8_t* bytes, const Record& r)
{
    std::memcpy(bytes, &r, sizeof r);
}

// The 8-bit field holds the id unless it carries the escape value ZELPAV_CLK_ID_EXTENDED; then the
// 32-bit field counts. With any other clk, clk32 is ignored.
std::uint32_t clockId(std::uint8_t clk, std::uint32_t clk32)
{
    return clk == ZELPAV_CLK_ID_EXTENDED ? clk32 : clk;
}

// The rate within [min, max] closest to the target that the parent grants.
std::optional<std::uint64_t> grant(const DeviceManager::Clock& c, std::uint64_t min,
                                   std::uint64_t target, std::uint64_t max)
{
    // A clock without parents grants nothing; the return also keeps the index below from reaching
    // into an empty vector.
    if (c.parents.empty())
        return std::nullopt;
    std::optional<std::uint64_t> best;
    // Subtracts the smaller from the larger, since an unsigned difference the other way round
    // would wrap to a huge distance.
    auto distance = [target](std::uint64_t r) { return r > target ? r - target : target - r; };
    for (std::uint64_t rate : c.parents[c.parent].rates) {
        // The strict comparison lets the earlier rate win a tie. With rates 100 and 200, target
        // 150 and limits 0 to 300, both lie 50 away and 100 is kept; with a minimum of 120, 100
        // drops out and 200 is granted.
        if (rate >= min && rate <= max && (!best || distance(rate) < distance(*best)))
            best = rate;
    }
    // Empty when no rate lies within the limits, which includes a minimum above the maximum.
    return best;
}

// Shared by irqSet and irqRelease so that a release builds the same value its set stored, and the
// == search finds it. The values are positional and must follow the field order of IrqRoute.
IrqRoute decodeRoute(const zelpav_msg_rm_irq_set_req& r)
{
    return IrqRoute{r.valid_params, r.src_id,      r.src_index,          r.dst_id,
                    r.dst_host_irq, r.ia_id,       r.vint,               r.global_event,
                    r.vint_status_bit_index, r.secondary_host};
}

}  // namespace

// One row per message type: the type, the request size, the answer size and the handler. The
// request size is the least a record must have and also the length logged; the answer size fixes
// the buffer the handler writes into, so it must cover the record that handler stores. Handlers
// that return no data answer with a bare header. The brace initialisation rejects at compile time
// a size that does not fit 16 bits.
const DeviceManager::Handler DeviceManager::kHandlers[] = {
    {ZELPAV_MSG_SET_CLOCK, sizeof(zelpav_msg_set_clock_req), sizeof(zelpav_header),
     &DeviceManager::setClock},
    {ZELPAV_MSG_GET_CLOCK, sizeof(zelpav_msg_get_clock_req), sizeof(zelpav_msg_get_clock_resp),
     &DeviceManager::getClock},
    {ZELPAV_MSG_SET_CLOCK_PARENT, sizeof(zelpav_msg_set_clock_parent_req), sizeof(zelpav_header),
     &DeviceManager::setClockParent},
    {ZELPAV_MSG_GET_CLOCK_PARENT, sizeof(zelpav_msg_get_clock_parent_req),
     sizeof(zelpav_msg_get_clock_parent_resp), &DeviceManager::getClockParent},
    {ZELPAV_MSG_GET_NUM_CLOCK_PARENTS, sizeof(zelpav_msg_get_num_clock_parents_req),
     sizeof(zelpav_msg_get_num_clock_parents_resp), &DeviceManager::getNumClockParents},
    {ZELPAV_MSG_SET_FREQ, sizeof(zelpav_msg_set_freq_req), sizeof(zelpav_header),
     &DeviceManager::setFreq},
    {ZELPAV_MSG_QUERY_FREQ, sizeof(zelpav_msg_query_freq_req),
     sizeof(zelpav_msg_query_freq_resp), &DeviceManager::queryFreq},
    {ZELPAV_MSG_GET_FREQ, sizeof(zelpav_msg_get_freq_req), sizeof(zelpav_msg_get_freq_resp),
     &DeviceManager::getFreq},
    {ZELPAV_MSG_SET_DEVICE, sizeof(zelpav_msg_set_device_req), sizeof(zelpav_header),
     &DeviceManager::setDevice},
    {ZELPAV_MSG_GET_DEVICE, sizeof(zelpav_msg_get_device_req), sizeof(zelpav_msg_get_device_resp),
     &DeviceManager::getDevice},
    {ZELPAV_MSG_SET_DEVICE_RESETS, sizeof(zelpav_msg_set_device_resets_req),
     sizeof(zelpav_header), &DeviceManager::setDeviceResets},
    {ZELPAV_MSG_RM_IRQ_SET, sizeof(zelpav_msg_rm_irq_set_req), sizeof(zelpav_msg_rm_irq_set_resp),
     &DeviceManager::irqSet},
    {ZELPAV_MSG_RM_IRQ_RELEASE, sizeof(zelpav_msg_rm_irq_release_req),
     sizeof(zelpav_msg_rm_header_resp), &DeviceManager::irqRelease},
    {ZELPAV_MSG_RM_RING_CFG, sizeof(zelpav_msg_rm_ring_cfg_req),
     sizeof(zelpav_msg_rm_ring_cfg_resp), &DeviceManager::ringCfg},
    {ZELPAV_MSG_RM_FENNP_TX_CH_CFG, sizeof(zelpav_msg_rm_fennp_tx_ch_cfg_req),
     sizeof(zelpav_msg_rm_fennp_tx_ch_cfg_resp), &DeviceManager::txChCfg},
    {ZELPAV_MSG_RM_FENNP_RX_CH_CFG, sizeof(zelpav_msg_rm_fennp_rx_ch_cfg_req),
     sizeof(zelpav_msg_rm_fennp_rx_ch_cfg_resp), &DeviceManager::rxChCfg},
    {ZELPAV_MSG_RM_FENNP_FLOW_CFG, sizeof(zelpav_msg_rm_fennp_flow_cfg_req),
     sizeof(zelpav_msg_rm_fennp_flow_cfg_resp), &DeviceManager::flowCfg},
    {ZELPAV_MSG_RM_FENNP_FLOW_SIZE_THRESH_CFG, sizeof(zelpav_msg_rm_fennp_flow_size_thresh_cfg_req),
     sizeof(zelpav_msg_rm_fennp_flow_size_thresh_cfg_resp), &DeviceManager::flowSizeThreshCfg},
    {ZELPAV_MSG_RM_NUVI_PAIR, sizeof(zelpav_msg_rm_nuvi_pair_req),
     sizeof(zelpav_msg_rm_header_resp), &DeviceManager::nuviPair},
    {ZELPAV_MSG_RM_NUVI_UNPAIR, sizeof(zelpav_msg_rm_nuvi_unpair_req),
     sizeof(zelpav_msg_rm_header_resp), &DeviceManager::nuviUnpair},
    {ZELPAV_MSG_RM_NUVI_READ, sizeof(zelpav_msg_rm_nuvi_read_req),
     sizeof(zelpav_msg_rm_nuvi_read_resp), &DeviceManager::nuviRead},
    {ZELPAV_MSG_RM_NUVI_WRITE, sizeof(zelpav_msg_rm_nuvi_write_req),
     sizeof(zelpav_msg_rm_header_resp), &DeviceManager::nuviWrite},
    {ZELPAV_MSG_RM_PROXY_CFG, sizeof(zelpav_msg_rm_proxy_cfg_req),
     sizeof(zelpav_msg_rm_header_resp), &DeviceManager::proxyCfg},
    {ZELPAV_MSG_RM_GET_RESOURCE_RANGE, sizeof(zelpav_msg_rm_get_resource_range_req),
     sizeof(zelpav_msg_rm_get_resource_range_resp), &DeviceManager::getResourceRange},
};

DeviceManager::DeviceManager(SecureProxy& proxy) : proxy_(proxy)
{
    // The callback captures this, so the manager must stay at its address for as long as the proxy
    // can deliver messages to it.
    proxy_.setReceiver([this](unsigned thread, std::span<const std::uint8_t> message) {
        receive(thread, message);
    });
}

void DeviceManager::addClock(std::uint32_t device, std::uint32_t clock, Clock c)
{
    // Replaces a clock already held under the same ids. When c has parents, c.parent must be a
    // valid index into them, as grant and getClockParent use it unchecked.
    clocks_[{device, clock}] = std::move(c);
}

void DeviceManager::setResourceRange(std::uint16_t type, std::uint8_t subtype, std::uint8_t host,
                                     ResourceRange range)
{
    // Keyed by the host's real id: getResourceRange turns ZELPAV_HOST_SELF into the sender's id
    // before it searches.
    ranges_[{type, subtype, host}] = range;
}

// Replaces an earlier fault of the same type, together with what was left of its count.
void DeviceManager::setFault(std::uint16_t type, Fault fault) { faults_[type] = fault; }

// Affects requests still to come. Answers already held back are posted when due, and a thread
// error already raised stays set.
void DeviceManager::clearFaults() { faults_.clear(); }

void DeviceManager::setResponseSize(std::uint16_t type, std::size_t bytes)
{
    // A minimum rather than an exact size: receive takes the larger of this and the type's own
    // answer size.
    responseSizes_[type] = bytes;
}

// Returns a copy and adds no entry, so asking about an unused device leaves the map as it was.
DeviceManager::Device DeviceManager::device(std::uint32_t id) const
{
    auto it = devices_.find(id);
    return it == devices_.end() ? Device{} : it->second;
}

const DeviceManager::Clock* DeviceManager::clock(std::uint32_t device, std::uint32_t clock) const
{
    // The pointer leads into the map, so later requests that change the clock show through it.
    auto it = clocks_.find({device, clock});
    return it == clocks_.end() ? nullptr : &it->second;
}

// The clock a clock request names by its device and its clk/clk32 pair.
template <class Record>
DeviceManager::Clock* DeviceManager::clockNamedBy(const Record& req)
{
    // Works for any request record with the fields device, clk and clk32. The result is mutable
    // because the set handlers change the clock in place; null makes the caller refuse.
    auto it = clocks_.find({req.device, clockId(req.clk, req.clk32)});
    return it == clocks_.end() ? nullptr : &it->second;
}

// Common lookup behind the const accessors. Null means that nothing was configured under that
// pair; otherwise the pointer leads into the map, and a later configuration of the same pair
// overwrites what it points to.
template <class Map>
static const typename Map::mapped_type* findIn(const Map& map, std::uint32_t a, std::uint32_t b)
{
    auto it = map.find({a, b});
    return it == map.end() ? nullptr : &it->second;
}

const DmaRingConfig* DeviceManager::ring(std::uint16_t navId, std::uint16_t index) const
{
    return findIn(rings_, navId, index);
}

const DmaTxChannelConfig* DeviceManager::txChannel(std::uint16_t navId, std::uint16_t index) const
{
    return findIn(txChannels_, navId, index);
}

const DmaRxChannelConfig* DeviceManager::rxChannel(std::uint16_t navId, std::uint16_t index) const
{
    return findIn(rxChannels_, navId, index);
}

const DmaFlowConfig* DeviceManager::flow(std::uint16_t navId, std::uint16_t flow) const
{
    return findIn(flows_, navId, flow);
}

const DmaFlowThresholds* DeviceManager::flowThresholds(std::uint16_t navId,
                                                       std::uint16_t flow) const
{
    return findIn(flowThresholds_, navId, flow);
}

std::uint32_t DeviceManager::threadRegister(const DmaThreadRegister& reg) const
{
    // A register not yet written reads as 0 and gains no entry by being read.
    auto it = threadRegisters_.find(reg);
    return it == threadRegisters_.end() ? 0 : it->second;
}

const DmaProxyConfig* DeviceManager::proxy(std::uint16_t navId, std::uint16_t index) const
{
    return findIn(proxies_, navId, index);
}

const DeviceManager::Handler* DeviceManager::handlerFor(std::uint16_t type)
{
    // Null marks an unknown type. The first match wins, so a second row for the same type would
    // not be reached.
    for (const Handler& h : kHandlers) {
        if (h.type == type)
            return &h;
    }
    return nullptr;
}

// Returns false so that a handler can count the refusal and leave the acknowledge flag clear in
// one statement. Handlers call it before they change any state, which keeps a refused request
// without effect.
bool DeviceManager::refuse()
{
    ++rejected_;
    return false;
}

// One message from a transmit thread: the window's whole contents.
void DeviceManager::receive(unsigned thread, std::span<const std::uint8_t> message)
{
    // The transmit thread alone decides who the sender is; the host id in the header is compared
    // with it further down.
    auto host = std::find_if(std::begin(kThisCoreHosts), std::end(kThisCoreHosts),
                             [thread](const SecureProxyHost& h) { return h.txThread == thread; });
    // The test against the end comes first because an unknown thread has no host entry to read.
    std::size_t secBytes = host != std::end(kThisCoreHosts) && host->secure
                               ? sizeof(zelpav_sec_header) : 0;
    // Without a known host and a complete header there is neither a type to look up nor a thread
    // to answer on, so such a message is counted but not logged or answered.
    if (host == std::end(kThisCoreHosts) || message.size() < secBytes + sizeof(zelpav_header)) {
        ++rejected_;
        return;
    }
    std::span<const std::uint8_t> record = message.subspan(secBytes);
    const auto hdr = load<zelpav_header>(record.data());
    const Handler* handler = handlerFor(hdr.type);

    Request logged{hdr.type, hdr.host, hdr.seq, hdr.flags, thread, std::nullopt, {}};
    if (secBytes != 0)
        logged.secHeader = load<std::uint32_t>(message.data());
    // The window can be longer than the record, so the log keeps just the type's record size. A
    // message shorter than that is logged at the length it has.
    std::size_t recordBytes = handler ? std::min<std::size_t>(handler->requestBytes, record.size())
                                      : record.size();
    logged.bytes.assign(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(recordBytes));
    // Logged ahead of the faults and checks, so requests that are refused or dropped by a fault
    // appear in the log too.
    log_.push_back(std::move(logged));

    // The fault is copied because the entry may be erased before the copy is used.
    auto found = faults_.find(hdr.type);
    Fault fault = found == faults_.end() ? Fault{} : found->second;
    // With times 2, the first request leaves 1, the second reaches 0 and erases the entry, and the
    // third sees no fault. A times of 0 stops the condition before the decrement, so it neither
    // wraps nor expires. The count drops even if the request is then refused.
    if (found != faults_.end() && found->second.times != 0 && --found->second.times == 0)
        faults_.erase(found);
    // This and the next fault return before the handler runs; neither adds to rejected_.
    if (fault.kind == Fault::Kind::ThreadError) {
        proxy_.setThreadError(host->rxThread, true);
        return;
    }
    if (fault.kind == Fault::Kind::NoResponse)
        return;

    // An unknown type still gets an answer, a bare header without the acknowledge flag.
    std::size_t responseBytes = handler ? handler->responseBytes : sizeof(zelpav_header);
    if (auto size = responseSizes_.find(hdr.type); size != responseSizes_.end())
        responseBytes = std::max(responseBytes, size->second);
    // Starts as zeros, so a refused request carries no data after its header, the padding is zero,
    // and a secure host's answer has zeros in place of the secure header.
    std::vector<std::uint8_t> response(secBytes + responseBytes, 0);
    std::uint8_t* out = response.data() + secBytes;

    bool ack = false;
    // The null test must precede the size test, which reads the handler. A valid request under
    // NoAck skips the handler without being counted as rejected, while an invalid one is still
    // counted.
    if (hdr.host != host->hostId || handler == nullptr || record.size() < handler->requestBytes)
        refuse();
    else if (fault.kind != Fault::Kind::NoAck)
        ack = (this->*handler->carryOut)(Incoming{*host, hdr, record.data()}, out);

    // Tested after the handler has run, so a request that wants no answer has taken effect by now
    // and has used up one count of a limited fault.
    if ((hdr.flags & ZELPAV_FLAG_REQ_ANSWER_MASK) == 0)
        return;
    zelpav_header answerHdr{hdr.type, hdr.host, hdr.seq, ack ? ZELPAV_FLAG_RESP_ACK : 0u};
    if (fault.kind == Fault::Kind::WrongSequence)
        answerHdr.seq = fault.seq;
    // Written after the handler, whose store covers the header bytes with zeros; in the opposite
    // order the answer would lose its type, sequence number and flags.
    store(out, answerHdr);
    answer(*host, std::move(response), fault.kind == Fault::Kind::Delayed ? fault.delay : 0);
}

void DeviceManager::answer(const SecureProxyHost& host, std::vector<std::uint8_t> response,
                           Nanos delay)
{
    // Also taken by a Delayed fault whose delay is 0.
    if (delay == 0) {
        proxy_.post(host.rxThread, response);
        return;
    }
    // The event keeps a pointer to this element, so it must not move while it waits; a std::list
    // leaves its elements in place when others are added or removed.
    DelayedAnswer& held = delayed_.emplace_back(this, host.rxThread, std::move(response));
    held.event.bind(postDelayed, &held);
    // Held answers have separate events, so answers can overtake one another: one delayed by 100
    // is posted after an undelayed one that was requested 50 later.
    Soc::get().sched.scheduleAfter(held.event, delay);
}

void DeviceManager::postDelayed(void* answer)
{
    // The pointer is the list element that answer() bound to the event.
    auto* held = static_cast<DelayedAnswer*>(answer);
    DeviceManager& manager = *held->manager;
    // Response, thread and manager are taken out first because the removal below destroys the
    // element they live in.
    std::vector<std::uint8_t> response = std::move(held->response);
    unsigned thread = held->thread;
    // Found by address, as two held answers may have equal contents. From here on held points to
    // nothing and must not be used.
    manager.delayed_.remove_if([held](const DelayedAnswer& a) { return &a == held; });
    manager.proxy_.post(thread, response);
}

// Power and clocks.

bool DeviceManager::setClock(const Incoming& in, std::uint8_t*)
{
    auto req = load<zelpav_msg_set_clock_req>(in.record);
    Clock* c = clockNamedBy(req);
    if (c == nullptr)
        return refuse();
    // Both states change together: the model has no transition during which they differ.
    c->programmedState = req.state;
    c->currentState = req.state;
    return true;
}

bool DeviceManager::getClock(const Incoming& in, std::uint8_t* response)
{
    auto req = load<zelpav_msg_get_clock_req>(in.record);
    const Clock* c = clockNamedBy(req);
    if (c == nullptr)
        return refuse();
    // The header part of the record stays zero here; receive fills it in afterwards. The other
    // handlers that return data rely on the same step.
    zelpav_msg_get_clock_resp resp{};
    resp.programmed_state = c->programmedState;
    resp.current_state = c->currentState;
    store(response, resp);
    return true;
}

bool DeviceManager::setClockParent(const Incoming& in, std::uint8_t*)
{
    auto req = load<zelpav_msg_set_clock_parent_req>(in.record);
    Clock* c = clockNamedBy(req);
    if (c == nullptr)
        return refuse();
    // The request names the parent by id, while the clock stores an index. With parents of ids 7
    // and 9, a request for 9 sets parent to 1.
    std::uint32_t parentId = clockId(req.parent, req.parent32);
    auto p = std::find_if(c->parents.begin(), c->parents.end(),
                          [parentId](const ClockParent& cp) { return cp.id == parentId; });
    // Refused before anything is assigned, so the clock keeps its old parent and rate.
    if (p == c->parents.end())
        return refuse();
    c->parent = static_cast<std::size_t>(p - c->parents.begin());
    // A parent that cannot give the current rate leaves the clock at its first rate.
    if (std::find(p->rates.begin(), p->rates.end(), c->freqHz) == p->rates.end())
        c->freqHz = p->rates.empty() ? 0 : p->rates.front();
    return true;
}

bool DeviceManager::getClockParent(const Incoming& in, std::uint8_t* response)
{
    auto req = load<zelpav_msg_get_clock_parent_req>(in.record);
    const Clock* c = clockNamedBy(req);
    // A clock without parents has parent at its default 0, which would index an empty vector.
    if (c == nullptr || c->parents.empty())
        return refuse();
    std::uint32_t id = c->parents[c->parent].id;
    zelpav_msg_get_clock_parent_resp resp{};
    // The 8-bit field saturates at the escape value, and parent32 carries the full id in either
    // case. An id below the escape value appears in both fields; a larger one reads as
    // ZELPAV_CLK_ID_EXTENDED in the first, the same convention clockId decodes.
    resp.parent = static_cast<std::uint8_t>(std::min<std::uint32_t>(id, ZELPAV_CLK_ID_EXTENDED));
    resp.parent32 = id;
    store(response, resp);
    return true;
}

bool DeviceManager::getNumClockParents(const Incoming& in, std::uint8_t* response)
{
    auto req = load<zelpav_msg_get_num_clock_parents_req>(in.record);
    const Clock* c = clockNamedBy(req);
    if (c == nullptr)
        return refuse();
    auto n = static_cast<std::uint32_t>(c->parents.size());
    zelpav_msg_get_num_clock_parents_resp resp{};
    // Saturates like the parent id: a count too large for the short field shows the escape value
    // there and the real number in the 32-bit field. A count of 0 is a valid answer.
    resp.num_parents = static_cast<std::uint8_t>(std::min<std::uint32_t>(n, ZELPAV_CLK_ID_EXTENDED));
    resp.num_parentint32_t = n;
    store(response, resp);
    return true;
}

bool DeviceManager::setFreq(const Incoming& in, std::uint8_t*)
{
    auto req = load<zelpav_msg_set_freq_req>(in.record);
    Clock* c = clockNamedBy(req);
    if (c == nullptr)
        return refuse();
    // If the current parent grants nothing within the limits, the request is refused and the clock
    // keeps its rate. Other parents are not tried.
    std::optional<std::uint64_t> rate =
        grant(*c, req.min_freq_hz, req.target_freq_hz, req.max_freq_hz);
    if (!rate)
        return refuse();
    c->freqHz = *rate;
    return true;
}

bool DeviceManager::queryFreq(const Incoming& in, std::uint8_t* response)
{
    auto req = load<zelpav_msg_query_freq_req>(in.record);
    const Clock* c = clockNamedBy(req);
    if (c == nullptr)
        return refuse();
    // The same choice setFreq makes, without storing it, so the answer predicts a setFreq with the
    // same limits as long as the clock's parent stays the same.
    std::optional<std::uint64_t> rate =
        grant(*c, req.min_freq_hz, req.target_freq_hz, req.max_freq_hz);
    if (!rate)
        return refuse();
    zelpav_msg_query_freq_resp resp{};
    resp.freq_hz = *rate;
    store(response, resp);
    return true;
}

bool DeviceManager::getFreq(const Incoming& in, std::uint8_t* response)
{
    auto req = load<zelpav_msg_get_freq_req>(in.record);
    const Clock* c = clockNamedBy(req);
    if (c == nullptr)
        return refuse();
    zelpav_msg_get_freq_resp resp{};
    // The stored rate, which is 0 if the clock was added without one or was moved to a parent that
    // has no rates.
    resp.freq_hz = c->freqHz;
    store(response, resp);
    return true;
}

bool DeviceManager::setDevice(const Incoming& in, std::uint8_t*)
{
    auto req = load<zelpav_msg_set_device_req>(in.record);
    // Checked before the map access below, which would otherwise create an entry for a refused
    // request.
    if (req.state > kDeviceOn)
        return refuse();
    // The first request for an id creates its entry, which starts as off.
    Device& d = devices_[req.id];
    // Must run before currentState is overwritten. On to off counts once, a repeated off adds
    // nothing, and retention to off counts as well.
    if (req.state == 0 && d.currentState != 0)
        ++d.contextLossCount;
    d.programmedState = req.state;
    d.currentState = req.state;
    return true;
}

bool DeviceManager::getDevice(const Incoming& in, std::uint8_t* response)
{
    auto req = load<zelpav_msg_get_device_req>(in.record);
    // Goes through device(), so an id not seen before is answered with the defaults and
    // acknowledged; this handler has no refusal.
    Device d = device(req.id);
    zelpav_msg_get_device_resp resp{};
    resp.context_loss_count = d.contextLossCount;
    resp.resets = d.resets;
    resp.programmed_state = d.programmedState;
    resp.current_state = d.currentState;
    store(response, resp);
    return true;
}

bool DeviceManager::setDeviceResets(const Incoming& in, std::uint8_t*)
{
    auto req = load<zelpav_msg_set_device_resets_req>(in.record);
    // Replaces the whole reset word and leaves the power state alone. An id not seen before gets
    // an entry that is off.
    devices_[req.id].resets = req.resets;
    return true;
}

// Interrupt routes.

bool DeviceManager::irqSet(const Incoming& in, std::uint8_t*)
{
    IrqRoute route = decodeRoute(load<zelpav_msg_rm_irq_set_req>(in.record));
    // Refuses a request that marks no field valid, one with a bit outside the mask, and a route
    // equal to one already held. The last rule keeps the list free of duplicates, so irqRelease
    // has at most one entry to erase.
    if (route.validParams == 0 || (route.validParams & ~kIrqValidMask) != 0 ||
        std::find(irqRoutes_.begin(), irqRoutes_.end(), route) != irqRoutes_.end())
        return refuse();
    irqRoutes_.push_back(route);
    // The sink is optional and is told after the list has changed, so irqRoutes() already includes
    // the route during the call.
    if (sink_)
        sink_->addIrqRoute(route);
    return true;
}

bool DeviceManager::irqRelease(const Incoming& in, std::uint8_t*)
{
    IrqRoute route = decodeRoute(load<zelpav_msg_rm_irq_release_req>(in.record));
    // Needs no check of the valid bits: a malformed route cannot equal a stored one, since irqSet
    // did not let it in.
    auto it = std::find(irqRoutes_.begin(), irqRoutes_.end(), route);
    if (it == irqRoutes_.end())
        return refuse();
    // Erasing invalidates the iterator; the sink is handed the local copy of the route.
    irqRoutes_.erase(it);
    if (sink_)
        sink_->removeIrqRoute(route);
    return true;
}

// DMA resources.

bool DeviceManager::ringCfg(const Incoming& in, std::uint8_t*)
{
    auto r = load<zelpav_msg_rm_ring_cfg_req>(in.record);
    if (!isDmaBlock(r.nav_id, &DmaBlockIds::ring))
        return refuse();
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. With addr_hi 1 and addr_lo 0x1000 the address is 0x100001000.
    DmaRingConfig cfg{r.nav_id, r.index, r.valid_params,
                      std::uint64_t{r.addr_hi} << 32 | r.addr_lo, r.count, r.mode, r.size,
                      r.order_id, r.virtid};
    // A second request for the same ring replaces the entry whole; nothing is merged according to
    // valid_params. The channel, flow and proxy handlers do the same.
    rings_[{cfg.navId, cfg.index}] = cfg;
    if (sink_)
        sink_->configureRing(cfg);
    return true;
}

bool DeviceManager::txChCfg(const Incoming& in, std::uint8_t*)
{
    auto r = load<zelpav_msg_rm_fennp_tx_ch_cfg_req>(in.record);
    if (!isDmaBlock(r.nav_id, &DmaBlockIds::engine))
        return refuse();
    // Positional, so the order must match the fields of DmaTxChannelConfig. Two neighbours of the
    // same type could be swapped without a compile error.
    DmaTxChannelConfig cfg{r.nav_id,          r.index,           r.valid_params,
                           r.tx_pause_on_err, r.tx_filt_einfo,   r.tx_filt_pswords,
                           r.tx_atype,        r.tx_chan_type,    r.tx_supr_tdpkt,
                           r.tx_fetch_size,   r.tx_credit_count, r.txcq_qnum,
                           r.tx_priority,     r.tx_qos,          r.tx_orderid,
                           r.fdepth,          r.tx_sched_priority, r.tx_burst_size,
                           r.tx_tdtype};
    // Transmit and receive channels have separate maps, so index 3 can be configured in both
    // directions on one block.
    txChannels_[{cfg.navId, cfg.index}] = cfg;
    if (sink_)
        sink_->configureTxChannel(cfg);
    return true;
}

bool DeviceManager::rxChCfg(const Incoming& in, std::uint8_t*)
{
    auto r = load<zelpav_msg_rm_fennp_rx_ch_cfg_req>(in.record);
    if (!isDmaBlock(r.nav_id, &DmaBlockIds::engine))
        return refuse();
    // Follows the field order of DmaRxChannelConfig, which differs from that of the transmit
    // record.
    DmaRxChannelConfig cfg{r.nav_id,          r.index,         r.valid_params,
                           r.rx_fetch_size,   r.rxcq_qnum,     r.rx_priority,
                           r.rx_qos,          r.rx_orderid,    r.rx_sched_priority,
                           r.flowid_start,    r.flowid_cnt,    r.rx_pause_on_err,
                           r.rx_atype,        r.rx_chan_type,  r.rx_ignore_short,
                           r.rx_ignore_long,  r.rx_burst_size};
    rxChannels_[{cfg.navId, cfg.index}] = cfg;
    if (sink_)
        sink_->configureRxChannel(cfg);
    return true;
}

bool DeviceManager::flowCfg(const Incoming& in, std::uint8_t*)
{
    auto r = load<zelpav_msg_rm_fennp_flow_cfg_req>(in.record);
    if (!isDmaBlock(r.nav_id, &DmaBlockIds::engine))
        return refuse();
    // The four free-descriptor queues go into one array by number. Entry 0 is taken from the sz0
    // field; the queues for sz1 to sz3 arrive through flowSizeThreshCfg.
    DmaFlowConfig cfg{r.nav_id,
                      r.flow_index,
                      r.valid_params,
                      r.rx_einfo_present,
                      r.rx_psinfo_present,
                      r.rx_error_handling,
                      r.rx_desc_type,
                      r.rx_sop_offset,
                      r.rx_dest_qnum,
                      r.rx_src_tag_hi,
                      r.rx_src_tag_lo,
                      r.rx_dest_tag_hi,
                      r.rx_dest_tag_lo,
                      r.rx_src_tag_hi_sel,
                      r.rx_src_tag_lo_sel,
                      r.rx_dest_tag_hi_sel,
                      r.rx_dest_tag_lo_sel,
                      {r.rx_fdq0_sz0_qnum, r.rx_fdq1_qnum, r.rx_fdq2_qnum, r.rx_fdq3_qnum},
                      r.rx_ps_location};
    flows_[{cfg.navId, cfg.flow}] = cfg;
    if (sink_)
        sink_->configureFlow(cfg);
    return true;
}

bool DeviceManager::flowSizeThreshCfg(const Incoming& in, std::uint8_t*)
{
    auto r = load<zelpav_msg_rm_fennp_flow_size_thresh_cfg_req>(in.record);
    if (!isDmaBlock(r.nav_id, &DmaBlockIds::engine))
        return refuse();
    DmaFlowThresholds cfg{r.nav_id,
                          r.flow_index,
                          r.valid_params,
                          {r.rx_size_thresh0, r.rx_size_thresh1, r.rx_size_thresh2},
                          {r.rx_fdq0_sz1_qnum, r.rx_fdq0_sz2_qnum, r.rx_fdq0_sz3_qnum},
                          r.rx_size_thresh_en};
    // Kept apart from flows_, so thresholds are accepted for a flow that has no configuration yet,
    // and a later flowCfg leaves them in place.
    flowThresholds_[{cfg.navId, cfg.flow}] = cfg;
    if (sink_)
        sink_->configureFlowThresholds(cfg);
    return true;
}

bool DeviceManager::nuviPair(const Incoming& in, std::uint8_t*)
{
    auto r = load<zelpav_msg_rm_nuvi_pair_req>(in.record);
    DmaThreadPair pair{r.nav_id, r.src_thread, r.dst_thread};
    // A thread can belong to one pair per nav id, on either side. With 1 to 10 paired, 1 to 11 and
    // 2 to 10 are refused, and 2 to 11 is accepted. Pairs under another nav id do not conflict.
    bool busy = std::any_of(threadPairs_.begin(), threadPairs_.end(), [&](const DmaThreadPair& p) {
        return p.navId == pair.navId &&
               (p.srcThread == pair.srcThread || p.dstThread == pair.dstThread);
    });
    if (!isDmaBlock(r.nav_id, &DmaBlockIds::interconnect) || busy)
        return refuse();
    threadPairs_.push_back(pair);
    if (sink_)
        sink_->pairThreads(pair);
    return true;
}

bool DeviceManager::nuviUnpair(const Incoming& in, std::uint8_t*)
{
    auto r = load<zelpav_msg_rm_nuvi_unpair_req>(in.record);
    DmaThreadPair pair{r.nav_id, r.src_thread, r.dst_thread};
    // Both ends and the nav id must match a stored pair; naming one end is not enough. An unknown
    // nav id finds nothing, as nuviPair stored no pair under it.
    auto it = std::find(threadPairs_.begin(), threadPairs_.end(), pair);
    if (it == threadPairs_.end())
        return refuse();
    threadPairs_.erase(it);
    if (sink_)
        sink_->unpairThreads(pair);
    return true;
}

bool DeviceManager::nuviRead(const Incoming& in, std::uint8_t* response)
{
    auto r = load<zelpav_msg_rm_nuvi_read_req>(in.record);
    if (!isDmaBlock(r.nav_id, &DmaBlockIds::interconnect))
        return refuse();
    DmaThreadRegister reg{r.nav_id, r.thread, r.taddr};
    zelpav_msg_rm_nuvi_read_resp resp{};
    // With a sink set, its value is returned, which may differ from the last one written; without
    // one, the stored value is returned, or 0 if there was no write.
    resp.data = sink_ ? sink_->readThreadRegister(reg) : threadRegister(reg);
    store(response, resp);
    return true;
}

bool DeviceManager::nuviWrite(const Incoming& in, std::uint8_t*)
{
    auto r = load<zelpav_msg_rm_nuvi_write_req>(in.record);
    if (!isDmaBlock(r.nav_id, &DmaBlockIds::interconnect))
        return refuse();
    DmaThreadRegister reg{r.nav_id, r.thread, r.taddr};
    // Stored even when a sink takes the write, so threadRegister() reports the last value written
    // either way.
    threadRegisters_[reg] = r.data;
    if (sink_)
        sink_->writeThreadRegister(reg, r.data);
    return true;
}

bool DeviceManager::proxyCfg(const Incoming& in, std::uint8_t*)
{
    auto r = load<zelpav_msg_rm_proxy_cfg_req>(in.record);
    if (!isDmaBlock(r.nav_id, &DmaBlockIds::proxy))
        return refuse();
    // Records the sender as the proxy thread's host. A later request from another host for the
    // same thread replaces it.
    DmaProxyConfig cfg{r.nav_id, r.index, r.valid_params, in.host.hostId};
    proxies_[{cfg.navId, cfg.index}] = cfg;
    if (sink_)
        sink_->configureProxy(cfg);
    return true;
}

bool DeviceManager::getResourceRange(const Incoming& in, std::uint8_t* response)
{
    auto r = load<zelpav_msg_rm_get_resource_range_req>(in.record);
    // ZELPAV_HOST_SELF stands for the sender; any other value asks for that host's range. The id
    // is resolved before the search because ranges are stored per real host.
    std::uint8_t host = r.secondary_host == ZELPAV_HOST_SELF ? in.host.hostId : r.secondary_host;
    auto it = ranges_.find({std::uint16_t{r.type}, std::uint8_t{r.subtype}, host});
    // A combination without a table entry is refused, which differs from an entry whose num is 0:
    // that one is acknowledged and reported as an empty range.
    if (it == ranges_.end())
        return refuse();
    zelpav_msg_rm_get_resource_range_resp resp{};
    resp.range_start = it->second.start;
    resp.range_num = it->second.num;
    store(response, resp);
    return true;
}

}  // namespace vsoc
