// The demonstration program's device part over the real interface library
// and the simulated adapter: open, the frame on the wire, the loopback row,
// the failures of open and send, and the receive thread's life.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "MorwickDevice.h"
#include "linsim.h"

namespace {

// Collects rows from the device callback under a mutex, because receive-thread rows arrive while
// the test reads them.
class Rows {
public:
    void Add(CLINTraceItem& row)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rows.push_back(row);
    }
    std::vector<CLINTraceItem> Get()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Returns a copy, so callers can index it while new rows keep arriving.
        return m_rows;
    }
    // Polls every 5 ms until at least n rows are there or ms milliseconds have passed, with one
    // last check after the deadline.
    bool WaitCount(size_t n, int ms = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (Get().size() >= n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return Get().size() >= n;
    }

private:
    std::mutex m_mutex;
    std::vector<CLINTraceItem> m_rows;
};

// Command packets of one code written since the log was cleared.
std::vector<std::vector<uint8_t>> Written(uint8_t code)
{
    // Walks the simulator's transfer log from index 0 until linsim_get_transfer reports no entry.
    // It keeps the non-empty writes to endpoint 0x01 whose first byte is the given code.
    std::vector<std::vector<uint8_t>> out;
    linsim_transfer t;
    for (int i = 0; linsim_get_transfer(i, &t) == 0; ++i)
        if (t.endpoint == 0x01 && t.transferred > 0 && t.data[0] == code)
            out.emplace_back(t.data, t.data + t.transferred);
    return out;
}

class DeviceTest : public testing::Test {
protected:
    // Every test starts from a freshly reset simulator.
    void SetUp() override { linsim_reset(); }
    void TearDown() override
    {
        // Every test must end with no open handle, including tests that leave the device open.
        dev.Shutdown();
        EXPECT_EQ(linsim_open_handles(), 0);
    }
    Rows rows;
    // Declared after rows, so it is destroyed first and its callback never reaches a destroyed
    // Rows.
    CMorwickDevice dev{[this](CLINTraceItem& r) { rows.Add(r); }};
};

TEST_F(DeviceTest, OpenSendLoopbackClose)
{
    ASSERT_EQ(dev.Open(LIN_MODE_LOOPBACK, 9600, 1), CMorwickDevice::OPEN_OK);
    EXPECT_TRUE(dev.IsOpen());
    EXPECT_TRUE(dev.IsReceiving());
    EXPECT_EQ(linsim_work_mode(), LIN_MODE_LOOPBACK);
    EXPECT_EQ(linsim_baud(), 9600u);
    EXPECT_EQ(linsim_vres(), 1);
    EXPECT_EQ(linsim_bus_running(), 1);

    // The open's own command packets are cleared, so Written sees only the send.
    linsim_clear_log();
    const tLinMsg msg = MorwickBuildFrame("01", 8, "11 22 33 44 55 66 77 88");
    ASSERT_TRUE(dev.Send(msg));
    const auto sent = Written(0x44);
    ASSERT_EQ(sent.size(), 1u);
    // The 13-byte packet: code 0x44, a 0x00 byte, then the identifier, the eight data bytes,
    // checksum 0xD7 and length 8, the same values MorwickBuildFrame put in msg.
    const std::vector<uint8_t> wire = {0x44, 0x00, 0x01, 0x11, 0x22, 0x33, 0x44,
                                       0x55, 0x66, 0x77, 0x88, 0xD7, 0x08};
    EXPECT_EQ(sent[0], wire);

    // The sent row at once, the echo from the receive thread.
    ASSERT_TRUE(rows.WaitCount(2));
    const auto r = rows.Get();
    EXPECT_EQ(r[0].m_strDirection, "发送");
    EXPECT_EQ(r[0].m_bSend, 1);
    EXPECT_EQ(r[1].m_strDirection, "接收");
    EXPECT_EQ(r[1].m_bSend, 0);
    EXPECT_EQ(r[1].m_strPID, "0x01");
    EXPECT_EQ(r[1].m_strLength, "8");
    EXPECT_EQ(r[1].m_strData, "11 22 33 44 55 66 77 88 ");
    EXPECT_EQ(r[1].m_strChecksum, "0xD7");
    EXPECT_EQ(std::memcmp(&r[1].m_msg, &msg, sizeof msg), 0);

    EXPECT_TRUE(dev.SetParam(LIN_MODE_MASTER, 19200));
    EXPECT_EQ(linsim_work_mode(), LIN_MODE_MASTER);
    EXPECT_EQ(linsim_baud(), 19200u);
    EXPECT_TRUE(dev.SetRes(4));
    EXPECT_EQ(linsim_vres(), 4);

    EXPECT_TRUE(dev.Close());
    EXPECT_FALSE(dev.IsOpen());
    EXPECT_FALSE(dev.HasRecvThread());
    EXPECT_EQ(linsim_bus_running(), 0);
    EXPECT_EQ(linsim_open_handles(), 0);
}

TEST_F(DeviceTest, NoAdapter)
{
    linsim_set_adapter_count(0);
    EXPECT_EQ(dev.Open(0, 9600, 1), CMorwickDevice::OPEN_FAILED);
    EXPECT_FALSE(dev.IsOpen());
    EXPECT_FALSE(dev.HasRecvThread());
}

TEST_F(DeviceTest, ConfigurationRefusedClosesAgain)
{
    // An acknowledgement that never comes.
    linsim_set_reply_mode(LINSIM_REPLY_NONE, 0);
    EXPECT_EQ(dev.Open(0, 9600, 1), CMorwickDevice::OPEN_CONFIG_FAILED);
    EXPECT_FALSE(dev.IsOpen());
    EXPECT_FALSE(dev.HasRecvThread());
    EXPECT_EQ(linsim_open_handles(), 0);
}

TEST_F(DeviceTest, ThreadThatCannotStartFailsTheOpen)
{
    // Only the next thread start fails. The open must undo everything, leaving the bus stopped and
    // no handle open, and the retry below succeeds.
    dev.FailNextThreadStart();
    EXPECT_EQ(dev.Open(0, 9600, 1), CMorwickDevice::OPEN_THREAD_FAILED);
    EXPECT_FALSE(dev.IsOpen());
    EXPECT_FALSE(dev.IsReceiving());
    EXPECT_EQ(linsim_open_handles(), 0);
    EXPECT_EQ(linsim_bus_running(), 0);
    // The next open works.
    EXPECT_EQ(dev.Open(0, 9600, 1), CMorwickDevice::OPEN_OK);
}

TEST_F(DeviceTest, SendFailingThreeTimesAddsNoRow)
{
    ASSERT_EQ(dev.Open(LIN_MODE_MASTER, 9600, 1), CMorwickDevice::OPEN_OK);
    linsim_clear_log();
    // Every write fails. Send tries three times, counted in the log below, and adds no row.
    linsim_fail_writes(-1 /* LIBUSB_ERROR_IO */);
    EXPECT_FALSE(dev.Send(MorwickBuildFrame("01", 8, "11 22 33 44 55 66 77 88")));
    linsim_fail_writes(0);
    int tries = 0;
    linsim_transfer t;
    for (int i = 0; linsim_get_transfer(i, &t) == 0; ++i)
        if (t.endpoint == 0x01)
            ++tries;
    EXPECT_EQ(tries, 3);
    EXPECT_TRUE(rows.Get().empty());
}

TEST_F(DeviceTest, ReopenKeepsOneThreadAndOneHandle)
{
    const uint8_t id = 0x10;
    // Simulated traffic for identifier 0x10 with eight data bytes, so rows keep arriving while the
    // receive thread runs.
    linsim_set_traffic(2000, &id, 1, 8);
    // Even passes open again without closing, and odd passes close first. Either way there is one
    // handle each time, and the device is left open after the last pass (i = 14).
    for (int i = 0; i < 15; ++i) {
        ASSERT_EQ(dev.Open(0, 9600, 1), CMorwickDevice::OPEN_OK);
        EXPECT_EQ(linsim_open_handles(), 1);
        if (i % 2) {
            ASSERT_TRUE(dev.Close());
        }
    }
    // Frames arrive while the thread runs, and stop with it.
    ASSERT_TRUE(rows.WaitCount(rows.Get().size() + 20));
    dev.Close();
    const size_t n = rows.Get().size();
    // The count stays the same 50 ms after Close, which shows the receive thread has stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(rows.Get().size(), n);
    linsim_set_traffic(0, nullptr, 0, 0);
}

} // namespace
