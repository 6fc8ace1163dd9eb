/*
 * Models the adapter's protocol behind the simulated USB layer. OnCommand takes each packet
 * written to the command endpoint, checks its length against its code, and updates the state the
 * host can set. It then queues a reply for the reply endpoint, which reply_mode may alter and a
 * pushed raw reply may replace. Stream packets of 11-byte records get a length byte and a trailing
 * checksum from BuildStreamPacket; their records come from the test, from loopback and baud
 * reports, or from the TrafficGenerator, whose clock turns elapsed time into due records. Update
 * packets go through UpdateReply, which keeps per-kind progress in UpdateState and applies the
 * UpdateScript's refusals, delays and restart requests; the model takes no lock, so its caller
 * serializes calls.
 */
#include "adapter_model.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace linsim {

namespace {

// Reads four bytes as a little-endian value: bytes 01 02 00 00 give 0x201, that is 513.
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Length of each packet the adapter understands, by code; 0 = unknown code.
int ExpectedLength(uint8_t code) {
    // OnCommand accepts a packet only when its byte count equals this length exactly; 0 never
    // matches, because OnCommand returns early on an empty packet.
    switch (code) {
    case 0x40: return 1;   // reset device
    case 0x41: return 8;   // set init config
    case 0x42: return 7;   // set param
    case 0x43: return 3;   // set resistor
    case 0x44: return 13;  // transmit
    case 0x45: return 1;   // stop bus
    case 0x46: return 2;   // get error code
    case 0x47: return 2;   // get baud
    case 0x48: return 2;   // get versions
    case 0xFF: return 1;   // dummy
    case 0x80: return 63;  // device software update block
    case 0x81: return 63;  // firmware update block
    default: return 0;
    }
}

// Step numbers carried in byte 1 of an update packet; the UpdateScript selectors use the same
// numbering 1..5.
constexpr uint8_t kStepPrepare = 1, kStepStart = 2, kStepData = 3, kStepVerify = 4, kStepFinish = 5;

}  // namespace

// Adds with 8-bit wraparound, then inverts: bytes 0x10 and 0x20 sum to 0x30 and give 0xCF. Because
// sum plus its complement is 0xFF with no carry, the bytes and their checksum always add up to
// 0xFF.
uint8_t StreamChecksum(const uint8_t* bytes, int n) {
    uint8_t sum = 0;
    for (int i = 0; i < n; ++i) sum = uint8_t(sum + bytes[i]);
    return uint8_t(0xFF ^ sum);
}

Bytes BuildStreamPacket(const uint8_t* records, int count) {
    // Clamping keeps the packet within 64 bytes; a count of 0 or less yields just the length byte
    // and the checksum.
    count = std::clamp(count, 0, kMaxRecordsPerPacket);
    // Five records fill the 64-byte packet: 62 payload bytes, the last 7 unused.
    const int payload = count == kMaxRecordsPerPacket ? kMaxPacket - 2 : count * kRecordSize;
    Bytes p;
    p.reserve(size_t(2 + payload));
    // The length byte counts the payload and the checksum, so the whole packet is L + 1 bytes: L =
    // 12 and 13 bytes for one record, L = 63 and 64 bytes for five.
    p.push_back(uint8_t(payload + 1));
    p.insert(p.end(), records, records + count * kRecordSize);
    // Only the five-record case grows here: 56 bytes become 63, and the 7 added bytes are zero.
    p.resize(size_t(1 + payload), 0);
    // The checksum covers the length byte and any padding, not only the records.
    p.push_back(StreamChecksum(p.data(), int(p.size())));
    return p;
}

// Builds the protected identifier from the 6-bit id and two parity bits, then adds the data with
// end-around carry and inverts. For id 0x01: p0 = 1, p1 = 1, pid = 0xC1; one data byte 0x50 gives
// 0x111, which folds to 0x12, and the checksum is 0xED.
uint8_t LinEnhancedChecksum(uint8_t id, const uint8_t* data, int len) {
    // The top two bits of the given id are dropped and recomputed as parity, so 0xC1 and 0x01 give
    // the same result.
    const uint8_t i = id & 0x3F;
    auto bit = [i](int n) { return (i >> n) & 1; };
    const uint8_t p0 = uint8_t(bit(0) ^ bit(1) ^ bit(2) ^ bit(4));
    const uint8_t p1 = uint8_t(!(bit(1) ^ bit(3) ^ bit(4) ^ bit(5)));
    const uint8_t pid = uint8_t(i | p0 << 6 | p1 << 7);
    // Diagnostic frames use the classic checksum (data only).
    unsigned sum = (i == 0x3C || i == 0x3D) ? 0 : pid;
    for (int k = 0; k < len; ++k) {
        sum += data[k];
        // A carry out of eight bits is added back in: subtracting 0xFF from 0x111 leaves 0x12.
        if (sum > 0xFF) sum -= 0xFF;
    }
    return uint8_t(~sum);
}

// ---- Traffic generator ----

void TrafficGenerator::SetActive(bool on, uint64_t now_ns) {
    // Only an off-to-on change rebases; SetActive(true) on a running clock keeps it running, so
    // records keep falling due.
    if (on && !active) Rebase(now_ns);
    active = on;
}

// Sets base to the count generated so far, so records that fell due before now but were not made
// are not owed any more.
void TrafficGenerator::Rebase(uint64_t now_ns) {
    t0_ns = now_ns;
    base = generated;
}

// Due count is base + floor(elapsed × fps / 1e9): at 100 fps, 25 ms after t0 it is base + 2. The
// 128-bit product keeps elapsed × fps from overflowing.
uint64_t TrafficGenerator::Pending(uint64_t now_ns) const {
    if (!active || fps <= 0 || now_ns < t0_ns) return 0;
    const unsigned __int128 elapsed = now_ns - t0_ns;
    const uint64_t due = base + uint64_t(elapsed * unsigned(fps) / 1000000000u);
    // In flood mode records are made regardless of the clock, so generated can run ahead of due;
    // nothing is pending then.
    return due > generated ? due - generated : 0;
}

// The k-th record after base falls due at ceil(k × 1e9 / fps) ns after t0; at 3 fps the first one
// falls due at 333,333,334 ns.
uint64_t TrafficGenerator::NextDueNs() const {
    if (!active || fps <= 0) return std::numeric_limits<uint64_t>::max();
    const unsigned __int128 k = generated + 1 - base;
    const unsigned __int128 ns = (k * 1000000000u + unsigned(fps) - 1) / unsigned(fps);
    return t0_ns + uint64_t(ns);
}

void TrafficGenerator::MakeRecord(uint8_t* out) {
    const uint32_t seq = uint32_t(generated);
    // Ids are cycled by record number; an empty list falls back to id 0x01.
    const uint8_t id = ids.empty() ? 0x01 : ids[size_t(generated % ids.size())];
    const int n = std::clamp(len, 0, 8);
    std::memset(out, 0, kRecordSize);
    out[0] = id;
    for (int i = 0; i < n; ++i)
        out[1 + i] = i < 4 ? uint8_t(seq >> (8 * i)) : uint8_t(id + i);
    // The checksum covers only the n data bytes in use.
    out[9] = LinEnhancedChecksum(id, out + 1, n);
    out[10] = uint8_t(n);
    // The counter advances after the record is written, so seq is this record's own number.
    ++generated;
}

// ---- Adapter ----

void AdapterModel::OnCommand(const uint8_t* p, int n, bool complete, uint64_t now_ns) {
    // An empty write is neither answered nor counted against a pushed raw reply.
    if (n <= 0) return;
    Bytes reply;
    bool update_reply = false;
    uint64_t update_delay_ns = 0;
    // A packet cut short, too long or of an unknown code gets no reply.
    if (complete && ExpectedLength(p[0]) == n) {
        const uint8_t code = p[0];
        // The first switch changes state and the second builds the reply, so each accepted packet
        // gets exactly one reply built from its code.
        switch (code) {
        case 0x41:
            // Byte 1 is not read; the mode is in byte 2, the baud rate in bytes 3..6
            // (little-endian) and the resistor in byte 7. An init config also starts the bus.
            work_mode = p[2];
            baud = Le32(p + 3);
            vres = p[7];
            bus_running = true;
            break;
        case 0x42:
            work_mode = p[2];
            baud = Le32(p + 3);
            if (p[2] == 4) {  // baud-rate detection: answer with the report record
                uint8_t rec[kRecordSize];
                rec[0] = 0xFF;
                // The report carries bus_baud big-endian, opposite to the 0x47 reply: 19200
                // (0x4B00) becomes data 00 00 4B 00.
                for (int i = 0; i < 4; ++i) rec[1 + i] = uint8_t(bus_baud >> (24 - 8 * i));
                for (int i = 4; i < 8; ++i) rec[1 + i] = 0xFF;
                rec[9] = 0xFF;
                rec[10] = 4;
                QueueRecordPacket(rec);
            }
            break;
        case 0x43:
            vres = p[2];
            break;
        case 0x44:
            // Bytes 2..12 of the 13-byte transmit packet form one 11-byte record, which goes into
            // the stream unchanged.
            if (work_mode == 3) QueueRecordPacket(p + 2);  // self-send, self-receive
            break;
        case 0x45:
            bus_running = false;
            break;
        default:
            break;
        }
        switch (code) {
        case 0x46:
            reply = {code, 0x00, error_code};
            break;
        case 0x47:
            // Here bus_baud is sent little-endian: 19200 gives 00 4B 00 00.
            reply = {code, 0x00, uint8_t(bus_baud), uint8_t(bus_baud >> 8), uint8_t(bus_baud >> 16),
                     uint8_t(bus_baud >> 24)};
            break;
        case 0x48:
            reply = {code, 0x00};
            reply.insert(reply.end(), version1, version1 + 4);
            reply.insert(reply.end(), version2, version2 + 4);
            break;
        case 0x80:
        case 0x81:
            // UpdateReply can return an empty reply, and then nothing is queued for this packet.
            reply = UpdateReply(p, &update_delay_ns);
            update_reply = true;
            break;
        default:
            // All other accepted codes, state-changing ones included, get the two-byte
            // acknowledgement.
            reply = {code, 0x00};
            break;
        }
    }
    // Any nonempty write takes up one pushed reply, even a cut-short or unknown one, and that
    // reply bypasses reply_mode and the update delay.
    if (!raw_replies.empty()) {
        // A reply the test pushed answers this packet in place of the model's.
        replies.push_back(Reply{std::move(raw_replies.front()), now_ns});
        raw_replies.pop_front();
        return;
    }
    if (!reply.empty()) {
        const size_t before = replies.size();
        QueueReply(std::move(reply), update_reply, now_ns);
        // QueueReply may drop the reply (kReplyNone), so the delay is added only when a reply was
        // really queued, on top of any kReplyLate delay.
        if (update_delay_ns && replies.size() > before) replies.back().due_ns += update_delay_ns;
    }
}

// Update packet layout: byte 1 step, bytes 2..5 a little-endian value, byte 6 data count, data
// from byte 7 (56 bytes at most, 63 in all). The status starts at update_status and is forced to 0
// on a bad block.
Bytes AdapterModel::UpdateReply(const uint8_t* p, uint64_t* delay_ns) {
    const int kind = p[0] == 0x81 ? 1 : 0;
    const uint8_t step = p[1];
    const uint32_t value = Le32(p + 2);
    const uint8_t count = p[6];
    const uint8_t* data = p + 7;
    UpdateState& u = update[kind];
    uint8_t status = update_status;
    switch (step) {
    case kStepStart:
        // START resets all progress, so blocks count from 1 again and verified goes back to -1.
        u = UpdateState{};
        u.size = value;
        break;
    case kStepData:
        // The block is counted even when its count is refused, so DATA selectors keep counting
        // every block.
        ++u.blocks;
        if (count > 56) {
            status = 0;
            break;
        }
        // The sum is modulo 2^32; VERIFY compares the announced value with it.
        for (int i = 0; i < count; ++i) u.sum += data[i];
        u.bytes += count;
        break;
    case kStepVerify:
        u.verified = value == u.sum ? 1 : 0;
        if (!u.verified) status = 0;
        break;
    case kStepPrepare:
    case kStepFinish:
        break;
    default:
        status = 0;
        break;
    }
    // Refusal comes after the step is handled, so a refused DATA block is still counted and
    // summed. For other steps Selects ignores the block number.
    if (upd.Selects(upd.refuse_step, upd.refuse_block, step, u.blocks)) status = 0;
    // A late_step of 0 delays every update reply once late_ms is 0 or more.
    if (upd.late_ms >= 0 && (upd.late_step == 0 || upd.Selects(upd.late_step, upd.late_block, step, u.blocks)))
        *delay_ns = uint64_t(upd.late_ms) * 1000000u;
    // Only the device-software kind restarts on PREPARE; firmware PREPARE is answered normally.
    if (kind == 0 && step == kStepPrepare && upd.prepare_restarts) {
        // The device software drops into its loader: no answer, it restarts.
        restart_request = kRestartNow;
        return Bytes{};
    }
    if (kind == 0 && step == kStepFinish && (upd.restart_ms >= 0 || upd.stay_away))
        restart_request = kRestartAfterReply;
    // The reply echoes the step and carries the status; its code tells the two kinds apart.
    return Bytes{uint8_t(kind ? 0x89 : 0x88), step, status};
}

void AdapterModel::QueueReply(Bytes reply, bool update_reply, uint64_t now_ns) {
    uint64_t due = now_ns;
    // kReplyShort drops the last byte, for example the status of an update reply. kReplyLate
    // delays by reply_param ms (negative counts as 0). kReplyWrong flips bit 0 of an update reply
    // code (0x88 becomes 0x89) and inverts any other code (0x46 becomes 0xB9).
    switch (reply_mode) {
    case kReplyNone:
        return;
    case kReplyShort:
        reply.pop_back();
        break;
    case kReplyLate:
        due += uint64_t(std::max(reply_param, 0)) * 1000000u;
        break;
    case kReplyWrong:
        reply[0] = update_reply ? uint8_t(reply[0] ^ 0x01) : uint8_t(~reply[0]);
        break;
    default:
        break;
    }
    replies.push_back(Reply{std::move(reply), due});
}

// Each call uses up one pending corruption. A length corruption flips bit 0 of L (13 becomes 12).
// Otherwise the last byte, the checksum, is XORed with 0x5A, which always changes it.
void AdapterModel::MaybeCorrupt(Bytes& packet) {
    if (corrupt_packets <= 0 || packet.empty()) return;
    --corrupt_packets;
    if (corrupt_length)
        packet[0] ^= 0x01;
    else
        packet.back() ^= 0x5A;
}

// Records are split into packets of up to five, each checked for corruption on its own: 12 records
// give packets of 5, 5 and 2.
void AdapterModel::PushRecords(const uint8_t* records, int count) {
    for (int done = 0; done < count;) {
        const int k = std::min(kMaxRecordsPerPacket, count - done);
        Bytes p = BuildStreamPacket(records + done * kRecordSize, k);
        MaybeCorrupt(p);
        stream.push_back(std::move(p));
        done += k;
    }
}

// Loopback and baud report packets are never corrupted.
void AdapterModel::QueueRecordPacket(const uint8_t* record) {
    stream.push_back(BuildStreamPacket(record, 1));
}

bool AdapterModel::TakeGenerated(uint64_t now_ns, Bytes& packet) {
    uint64_t n = 0;
    // While active, a flood makes five records on every call whatever the clock says; otherwise at
    // most five due records go out and the rest wait for later reads.
    if (traffic.flood && traffic.active)
        n = kMaxRecordsPerPacket;
    else
        n = std::min<uint64_t>(kMaxRecordsPerPacket, traffic.Pending(now_ns));
    if (n == 0) return false;
    uint8_t recs[kMaxRecordsPerPacket * kRecordSize];
    for (uint64_t i = 0; i < n; ++i) traffic.MakeRecord(recs + i * kRecordSize);
    packet = BuildStreamPacket(recs, int(n));
    MaybeCorrupt(packet);
    return true;
}

}  // namespace linsim
