// CUSBDriver internals against the simulated adapter: counters of dropped
// packets and lost records, a receive thread that cannot be created, the
// driver's end with the adapter open, record fetch.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "LinProtocol.h"
#include "USBDriver.h"
#include "sim_helpers.h"

using namespace simtest;

namespace {

class Driver : public ::testing::Test {
protected:
    void SetUp() override { linsim_reset(); }
    void TearDown() override
    {
        linsim_unplug(0);
        drv.CloseDevice();
    }
    // Each test uses one driver. TearDown removes the adapter first, so the receive thread's
    // stream read ends before CloseDevice.
    CUSBDriver drv;
};

// Queues count consecutive sequence records, starting at first, in a single push. The simulator
// may split them over several stream packets.
void PushSeq(uint32_t first, int count)
{
    std::vector<tLinMsg> recs;
    for (int i = 0; i < count; ++i)
        recs.push_back(SeqRecord(first + static_cast<uint32_t>(i)));
    linsim_push_records(recs.data(), count);
}

TEST_F(Driver, ReadMsgResults)
{
    tLinMsg m = SeqRecord(77);
    // Before the driver is open, ReadMsg gives -1. Once open with nothing queued it gives 0 and
    // leaves m untouched, so SeqOf(m) stays 77. After that it gives 1 for each record, in arrival
    // order.
    EXPECT_EQ(drv.ReadMsg(m), -1);
    ASSERT_EQ(drv.OpenDevice(), 1);
    EXPECT_TRUE(drv.IsRecvRunning());
    EXPECT_EQ(drv.ReadMsg(m), 0);
    EXPECT_EQ(SeqOf(m), 77u);
    PushSeq(10, 3);
    ASSERT_TRUE(SettleStream());
    for (uint32_t i = 10; i < 13; ++i) {
        ASSERT_EQ(drv.ReadMsg(m), 1);
        EXPECT_EQ(SeqOf(m), i);
    }
    EXPECT_EQ(drv.ReadMsg(m), 0);
}

TEST_F(Driver, DroppedPacketsAreCounted)
{
    ASSERT_EQ(drv.OpenDevice(), 1);
    const uint64_t before = drv.GetDroppedPackets();
    const uint8_t oneByte[1] = {0x00};
    // The badSum packet has a 0x0C length byte followed by 12 bytes, and its last byte does not
    // match the checksum.
    const uint8_t badSum[13] = {0x0C, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xD7, 0x08, 0xAE};
    linsim_push_stream_packet(oneByte, 1);
    linsim_push_stream_packet(badSum, 13);
    // Corrupts the next two packets in the mode used for a wrong length byte. The ten records of
    // PushSeq(0, 10) span exactly those two packets.
    linsim_corrupt_next_packets(2, 1);
    PushSeq(0, 10); // two packets with a wrong length byte
    PushSeq(10, 1);
    ASSERT_TRUE(SettleStream());
    // 1 one-byte packet + 1 bad-checksum packet + 2 bad-length packets = 4 dropped packets.
    EXPECT_EQ(drv.GetDroppedPackets() - before, 4u);
    // Records inside dropped packets are not counted as lost. The lost counter covers only records
    // refused by a full queue.
    EXPECT_EQ(drv.GetLostRecords(), 0u);
    tLinMsg m;
    ASSERT_EQ(drv.ReadMsg(m), 1);
    EXPECT_EQ(SeqOf(m), 10u);
}

TEST_F(Driver, RecordsBeyondTheQueueAreCountedAsLost)
{
    ASSERT_EQ(drv.OpenDevice(), 1);
    PushSeq(0, 10025);
    ASSERT_TRUE(SettleStream());
    // The queue keeps 9999 records, so 10025 − 9999 = 26 records are counted as lost. The kept
    // ones are the first 9999, in order.
    EXPECT_EQ(drv.GetLostRecords(), 26u);
    tLinMsg m;
    uint32_t n = 0;
    while (drv.ReadMsg(m) == 1)
        ASSERT_EQ(SeqOf(m), n++);
    EXPECT_EQ(n, 9999u);
}

// Thread creation is made to fail with the same exception type that std::thread's constructor
// throws when no thread can be started. This exercises how OpenDevice handles that failure.
class NoThreadDriver : public CUSBDriver {
protected:
    void LaunchRecvThread() override
    {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
};

TEST(DriverThread, OpenWithoutReceiveThreadGivesUp)
{
    linsim_reset();
    NoThreadDriver d;
    ::testing::internal::CaptureStderr();
    // When the thread cannot start, OpenDevice returns 0 and writes its message to stderr. It also
    // releases the handle and the claimed interface, and afterwards the driver behaves as if no
    // device were open.
    EXPECT_EQ(d.OpenDevice(), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("无法创建接收数据线程！"), std::string::npos) << err;
    EXPECT_FALSE(d.IsRecvRunning());
    EXPECT_EQ(linsim_open_handles(), 0);
    EXPECT_EQ(linsim_claimed(), 0);
    const uint8_t dummy = LIN_CMD_SEND_DUMMY;
    EXPECT_EQ(d.SendCommand(&dummy, 1), -1);
    EXPECT_EQ(d.IsDevicePresent(), 0);
    EXPECT_EQ(d.CloseDevice(), 0);
}

TEST(DriverOpen, FailedInitHoldsNothingAndOneContextServesLaterOpens)
{
    linsim_reset();
    CUSBDriver d;
    // Makes the simulated library-context creation fail, so this first open fails and leaves
    // nothing open. The close then gives 0.
    linsim_fail_init(1);
    EXPECT_EQ(d.OpenDevice(), 0);
    EXPECT_EQ(d.CloseDevice(), 0);
    linsim_fail_init(0);
    ASSERT_EQ(d.OpenDevice(), 1);
    // The context made by the first successful open stays for the driver's
    // life: later opens do not make (and leak) another.
    linsim_fail_init(1);
    // The adapter is removed before each close so the receive thread's 500 ms stream read ends at
    // once.
    linsim_unplug(0);
    EXPECT_EQ(d.CloseDevice(), 1);
    linsim_plug(0);
    // This open succeeds even though context creation is still set to fail. That shows it reuses
    // the context from the earlier successful open.
    EXPECT_EQ(d.OpenDevice(), 1);
    linsim_fail_init(0);
    linsim_unplug(0);
    EXPECT_EQ(d.CloseDevice(), 1);
}

TEST(DriverThread, StartAndStopResults)
{
    linsim_reset();
    CUSBDriver d;
    // StopRecvThread gives 0 when no thread runs and 1 when it stops one. StartRecvThread gives 0
    // while a thread is already running.
    EXPECT_EQ(d.StopRecvThread(), 0);
    ASSERT_EQ(d.OpenDevice(), 1);
    EXPECT_EQ(d.StartRecvThread(), 0); // one is running already
    linsim_unplug(0);
    EXPECT_EQ(d.StopRecvThread(), 1);
    EXPECT_EQ(d.StopRecvThread(), 0);
    tLinMsg m;
    // With the thread stopped but the device still open, ReadMsg gives 0 rather than the -1 it
    // gives for a closed device.
    EXPECT_EQ(d.ReadMsg(m), 0); // still open, no queue
    EXPECT_EQ(d.CloseDevice(), 1);
}

TEST(DriverThread, DestructionStopsTheThreadAndCloses)
{
    linsim_reset();
    {
        CUSBDriver d;
        ASSERT_EQ(d.OpenDevice(), 1);
        linsim_set_flood(1); // the thread is busy queueing when the driver ends
        tLinMsg m;
        // Waiting for the first queued record makes sure the receive thread is actively taking
        // stream data when the destructor runs.
        ASSERT_TRUE(WaitFor([&] { return d.ReadMsg(m) == 1; }));
    }
    // Leaving the scope alone must have stopped the thread, closed the handle and released the
    // interface.
    EXPECT_EQ(linsim_open_handles(), 0);
    EXPECT_EQ(linsim_claimed(), 0);
    linsim_set_flood(0);
}

// Commands from several threads while the stream floods and one thread
// polls: every exchange's reply reaches its own caller, and every record
// generated is either delivered exactly once, in order, or counted as lost.
TEST_F(Driver, FloodWithConcurrentExchangesAccountsForEveryRecord)
{
    ASSERT_EQ(drv.OpenDevice(), 1);
    linsim_set_error_code(0x21);
    linsim_set_flood(1);

    std::atomic<bool> stop{false};
    std::vector<uint32_t> seqs;
    std::thread poller([&] {
        tLinMsg m;
        while (!stop.load()) {
            int got = 0;
            while (got < 200 && drv.ReadMsg(m) == 1) {
                seqs.push_back(SeqOf(m));
                ++got;
            }
            if (got == 0)
                std::this_thread::yield();
        }
    });
    std::vector<std::thread> senders;
    std::atomic<int> bad{0};
    for (int t = 0; t < 3; ++t)
        senders.emplace_back([&, t] {
            // The query request is two bytes, and its reply is three bytes with one output byte.
            // The resistor command sends the thread's index as its value.
            uint8_t req[2] = {LIN_CMD_GET_ERR_CODE, 0};
            uint8_t vres[3] = {LIN_CMD_SET_VRES, 0, static_cast<uint8_t>(t)};
            for (int i = 0; i < 150; ++i) {
                uint8_t err = 0;
                // Every reply must reach the thread that asked, even with other exchanges and the
                // flood running at the same time.
                if (drv.QueryCommand(req, 2, &err, 1) != 3 || err != 0x21)
                    ++bad;
                if (drv.SendCommand(vres, 3) != 2)
                    ++bad;
            }
        });
    for (auto& s : senders)
        s.join();
    linsim_set_flood(0);
    linsim_clear_log();
    ASSERT_TRUE(SettleStream());
    stop = true;
    poller.join();
    tLinMsg m;
    while (drv.ReadMsg(m) == 1)
        seqs.push_back(SeqOf(m));

    EXPECT_EQ(bad.load(), 0);
    for (size_t i = 1; i < seqs.size(); ++i)
        ASSERT_LT(seqs[i - 1], seqs[i]) << "at " << i;
    // Every generated record is accounted for exactly once, either delivered or counted as lost.
    // The flood's packets are all intact, so none is dropped.
    EXPECT_EQ(seqs.size() + drv.GetLostRecords(), linsim_records_generated());
    EXPECT_EQ(drv.GetDroppedPackets(), 0u);
}

} // namespace
