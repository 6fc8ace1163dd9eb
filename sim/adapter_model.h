// Protocol model of the USB-to-LIN adapter, without USB and without locks.
// The libusb layer (linsim.cpp) owns one instance and calls it under its lock.
#ifndef LINSIM_ADAPTER_MODEL_H
#define LINSIM_ADAPTER_MODEL_H

#include <cstdint>
#include <deque>
#include <vector>

namespace linsim {

using Bytes = std::vector<uint8_t>;

constexpr int kRecordSize = 11;        // one frame record in the stream
constexpr int kMaxRecordsPerPacket = 5;
constexpr int kMaxPacket = 64;

// Stream packet checksum: 0xFF XOR the 8-bit sum of the bytes.
uint8_t StreamChecksum(const uint8_t* bytes, int n);
// A valid stream packet [L, records..., checksum] of 0..5 records; five
// records make a full 64-byte packet (7 unused bytes before the checksum).
Bytes BuildStreamPacket(const uint8_t* records, int count);
// Enhanced LIN checksum (protected identifier and data) of a frame.
uint8_t LinEnhancedChecksum(uint8_t id, const uint8_t* data, int len);

enum ReplyMode { kReplyNormal = 0, kReplyNone = 1, kReplyShort = 2, kReplyLate = 3, kReplyWrong = 4 };

struct Reply {
    Bytes bytes;
    uint64_t due_ns = 0;  // CLOCK_MONOTONIC time from which it can be read
};

// Frames the adapter "sees on the bus": a steady rate, or a flood.
struct TrafficGenerator {
    int fps = 0;                       // 0 = off
    std::vector<uint8_t> ids{0x01};    // cycled
    int len = 8;                       // data length 0..8
    bool flood = false;                // every read gets five records at once
    bool needs_bus = false;            // frames only while the bus runs

    uint64_t generated = 0;            // records made since reset; low 32 bits = next sequence number
    bool active = false;               // the clock runs (an adapter handle is open, gate open)
    uint64_t t0_ns = 0;                // when the clock started running
    uint64_t base = 0;                 // `generated` when the clock started

    // Starts or stops the clock; a restart forgets records that fell due while stopped.
    void SetActive(bool on, uint64_t now_ns);
    // Restarts the clock at now (after a change of rate).
    void Rebase(uint64_t now_ns);
    // Records due by now and not generated yet.
    uint64_t Pending(uint64_t now_ns) const;
    // Time at which the next record falls due (UINT64_MAX when never).
    uint64_t NextDueNs() const;
    // Writes the next record (11 bytes) and advances the sequence.
    void MakeRecord(uint8_t* out);
};

struct UpdateState {
    uint32_t size = 0;      // image size announced by START
    uint32_t sum = 0;       // sum of the DATA bytes received since START
    uint32_t bytes = 0;     // number of DATA bytes received since START
    int verified = -1;      // outcome of the last VERIFY: 1 match, 0 mismatch, -1 none
    uint32_t blocks = 0;    // DATA blocks received since START
};

// Scripted behaviour of the update exchanges (both kinds unless told).
// A block selector is a step (1..5) and, for DATA, the k-th DATA block
// since START (1 = the first; 0 = every one).
struct UpdateScript {
    int refuse_step = 0;   // replies to the selected block carry status 0 (0: none)
    int refuse_block = 0;
    int late_step = 0;     // 0: every update reply (when late_ms >= 0)
    int late_block = 0;
    int late_ms = -1;      // delay of the selected replies (-1: at once)
    bool prepare_restarts = false; // device software PREPARE: no reply, the adapter restarts
    int restart_ms = -1;   // device software FINISH: the adapter restarts and is away this long
                           // (-1: no restart); also the time away after a restarting PREPARE
    bool stay_away = false; // after a restart the adapter does not come back

    bool Selects(int sel_step, int sel_block, int step, uint32_t block) const {
        return sel_step == step && (step != 3 || sel_block == 0 || uint32_t(sel_block) == block);
    }
};

// What a packet asks of the USB side after the model handled it.
enum RestartRequest { kNoRestart = 0, kRestartNow = 1, kRestartAfterReply = 2 };

class AdapterModel {
public:
    // Values reported to the host.
    uint8_t error_code = 0;
    uint32_t bus_baud = 19200;
    uint8_t version1[4] = {0, 0, 0, 0};
    uint8_t version2[4] = {0, 0, 0, 0};
    uint8_t update_status = 1;
    int reply_mode = kReplyNormal;
    int reply_param = 0;

    // State the host put the adapter in.
    int work_mode = -1;
    uint32_t baud = 0;
    int vres = -1;
    bool bus_running = false;
    UpdateState update[2];  // 0: device software (0x80), 1: firmware (0x81)
    UpdateScript upd;
    int restart_request = kNoRestart; // set by OnCommand, taken by the USB side

    // Queues.
    std::deque<Reply> replies;       // endpoint 0x81, in order
    std::deque<Bytes> raw_replies;   // replace the modelled replies of the next packets
    std::deque<Bytes> stream;        // endpoint 0x82 packets waiting, in order
    TrafficGenerator traffic;

    // Packet faults for the next generated or pushed-record packets.
    int corrupt_packets = 0;
    bool corrupt_length = false;     // true: wrong length byte; false: wrong checksum

    // One packet arrived on 0x01 (n bytes moved; complete = the whole write
    // arrived). Updates the state and queues the reply on 0x81.
    void OnCommand(const uint8_t* p, int n, bool complete, uint64_t now_ns);
    // Queues records as valid (or deliberately corrupted) packets of at most five.
    void PushRecords(const uint8_t* records, int count);
    // Applies a pending packet fault to a freshly built record packet.
    void MaybeCorrupt(Bytes& packet);
    // Up to five generated records due by now as one packet; false when none.
    bool TakeGenerated(uint64_t now_ns, Bytes& packet);

private:
    void QueueReply(Bytes reply, bool update_reply, uint64_t now_ns);
    void QueueRecordPacket(const uint8_t* record);
    Bytes UpdateReply(const uint8_t* p, uint64_t* delay_ns);
};

}  // namespace linsim

#endif
