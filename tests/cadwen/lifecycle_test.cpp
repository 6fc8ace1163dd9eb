// Open, close and presence of the real shared library against the simulated
// adapter.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <libusb.h>

#include "Cadwen.h"
#include "sim_helpers.h"

using namespace simtest;

namespace {

class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override { linsim_reset(); }
    void TearDown() override
    {
        linsim_unplug(0); // ends the receive thread's pending read at once
        LIN_USB_CloseDevice();
    }
};

TEST_F(Lifecycle, NoAdapterOpenFailsAndCloseHasNothingToClose)
{
    linsim_set_adapter_count(0);
    EXPECT_EQ(LIN_USB_OpenDevice(), 0);
    EXPECT_EQ(LIN_USB_CloseDevice(), 0);
    EXPECT_EQ(linsim_open_handles(), 0);
    EXPECT_EQ(LIN_USB_SetVRes(1), -1);
}

TEST_F(Lifecycle, OpenConfiguresClaimsAndStartsOneReceiveThread)
{
    linsim_log_stream(1);
    ASSERT_EQ(LIN_USB_OpenDevice(), 1);
    EXPECT_EQ(linsim_open_handles(), 1);
    EXPECT_EQ(linsim_claimed(), 1);
    EXPECT_EQ(linsim_configuration(), 1);
    ASSERT_TRUE(SettleStream());

    const auto reads = LogOf(0x82);
    ASSERT_GE(reads.size(), 2u);
    // First the 1 ms read that discards a left-over packet, then 500 ms reads.
    EXPECT_EQ(reads[0].timeout_ms, 1u);
    for (size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(reads[i].length, 64);
        if (i > 0) {
            EXPECT_EQ(reads[i].timeout_ms, 500u);
        }
    }
    EXPECT_EQ(StreamThreads().size(), 1u);
}

TEST_F(Lifecycle, PacketWaitingAtStartIsDiscarded)
{
    const tLinMsg old = SeqRecord(1), fresh = SeqRecord(2);
    linsim_push_records(&old, 1);
    ASSERT_EQ(LIN_USB_OpenDevice(), 1);
    linsim_push_records(&fresh, 1);
    ASSERT_TRUE(SettleStream());
    tLinMsg buf[8];
    ASSERT_EQ(LIN_USB_Receive(buf, 8), 1);
    EXPECT_EQ(SeqOf(buf[0]), 2u);
}

TEST_F(Lifecycle, SecondOpenReplacesTheFirstConnection)
{
    ASSERT_EQ(LIN_USB_OpenDevice(), 1);
    std::vector<tLinMsg> recs = {SeqRecord(1), SeqRecord(2), SeqRecord(3)};
    linsim_push_records(recs.data(), 3);
    ASSERT_TRUE(SettleStream());
    const auto firstThreads = StreamThreads();

    ASSERT_EQ(LIN_USB_OpenDevice(), 1);
    EXPECT_EQ(linsim_open_handles(), 1);
    EXPECT_EQ(linsim_claimed(), 1);
    tLinMsg buf[8];
    EXPECT_EQ(LIN_USB_Receive(buf, 8), 0); // the first connection's records are gone

    linsim_clear_log();
    ASSERT_TRUE(SettleStream());
    const auto threads = StreamThreads();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(firstThreads.count(*threads.begin()), 0u);
    EXPECT_EQ(LIN_USB_SetVRes(2), 2);
}

TEST_F(Lifecycle, CloseTwice)
{
    ASSERT_EQ(LIN_USB_OpenDevice(), 1);
    linsim_unplug(0); // quick end of the pending stream read; the close still succeeds
    EXPECT_EQ(LIN_USB_CloseDevice(), 1);
    EXPECT_EQ(LIN_USB_CloseDevice(), 0);
    EXPECT_EQ(linsim_open_handles(), 0);
    EXPECT_EQ(linsim_claimed(), 0);
    linsim_clear_log();
    EXPECT_EQ(LIN_USB_StopBUS(), -1);
    tLinMsg m;
    EXPECT_EQ(LIN_USB_Receive(&m, 1), 0);
    EXPECT_EQ(linsim_transfer_count(), 0);
}

TEST_F(Lifecycle, CloseWithoutUnplugWaitsForTheStreamRead)
{
    ASSERT_EQ(LIN_USB_OpenDevice(), 1);
    EXPECT_EQ(LIN_USB_CloseDevice(), 1);
    EXPECT_EQ(linsim_open_handles(), 0);
    EXPECT_EQ(linsim_claimed(), 0);
}

struct OpenFault {
    const char* name;
    void (*set)(int);
};

void PrintTo(const OpenFault& c, std::ostream* os) { *os << c.name; }

class OpenFaults : public Lifecycle, public ::testing::WithParamInterface<OpenFault> {};

TEST_P(OpenFaults, NothingHeldAndNextOpenWorks)
{
    GetParam().set(1);
    EXPECT_EQ(LIN_USB_OpenDevice(), 0);
    EXPECT_EQ(linsim_open_handles(), 0);
    EXPECT_EQ(linsim_claimed(), 0);
    EXPECT_EQ(LIN_USB_GetStatus(), 0);
    EXPECT_EQ(LIN_USB_SendDummy(), -1);
    EXPECT_EQ(LIN_USB_CloseDevice(), 0);

    GetParam().set(0);
    ASSERT_EQ(LIN_USB_OpenDevice(), 1);
    EXPECT_EQ(linsim_open_handles(), 1);
    EXPECT_EQ(LIN_USB_SendDummy(), 2);
}

INSTANTIATE_TEST_SUITE_P(Exports, OpenFaults,
                         ::testing::Values(OpenFault{"Open", linsim_fail_open},
                                           OpenFault{"Configuration", linsim_fail_set_configuration},
                                           OpenFault{"Claim", linsim_fail_claim}),
                         [](const ::testing::TestParamInfo<OpenFault>& i) { return std::string(i.param.name); });

// An adapter that is there but will not work (no access, its set-up
// refused, its configuration unanswered): the exports' results do not
// change, and standard error gets one line that says what is wrong.
TEST_F(Lifecycle, AnAdapterThatWillNotWorkIsToldOnStandardErrorOnce)
{
    static const tLinInitConfig cfg{};
    const auto open = [] { return LIN_USB_OpenDevice(); };
    const auto openAndConfigure = [] {
        EXPECT_EQ(LIN_USB_OpenDevice(), 1);
        return LIN_USB_SetInitConfig(&cfg);
    };
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::function<int32_t()> action; // fails: 0 or less
        const char* said;                // after "5A2D:0253"; nullptr: nothing said
    };
    const Case cases[] = {
        {"AccessDenied", [] { linsim_fail_open(1); }, open,
         " is present but cannot be opened: no access to /dev/bus/usb/001/002"},
        {"TwoAdaptersBothDenied", [] { linsim_set_adapter_count(2); linsim_fail_open(1); }, open,
         " is present but cannot be opened: no access to /dev/bus/usb/001/002"},
        {"NoAdapter", [] { linsim_set_adapter_count(0); }, open, nullptr},
        {"ConfigurationBusy", [] { linsim_fail_set_configuration(1); }, open,
         " at /dev/bus/usb/001/002 refused its USB configuration (Device or resource busy)"},
        {"ClaimBusy", [] { linsim_fail_claim(1); }, open,
         " at /dev/bus/usb/001/002 refused the claim of its interface (Device or resource busy)"},
        {"ConfigurationUnanswered", [] { linsim_set_reply_mode(LINSIM_REPLY_NONE, 0); }, openAndConfigure,
         " at /dev/bus/usb/001/002 did not answer the configuration command (Connection timed out)"},
        {"ConfigurationWithNothingOpen", [] {}, [] { return LIN_USB_SetInitConfig(&cfg); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        linsim_reset();
        c.setup();
        ::testing::internal::CaptureStderr();
        const int32_t r = c.action();
        const std::string err = ::testing::internal::GetCapturedStderr();
        LIN_USB_CloseDevice();
        EXPECT_LE(r, 0);
        if (!c.said) {
            EXPECT_EQ(err, "");
            continue;
        }
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(std::string("Cadwen: the USB-LIN adapter 5A2D:0253") + c.said), std::string::npos) << err;
    }
    // An open and a configuration that work say nothing.
    linsim_reset();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(LIN_USB_OpenDevice(), 1);
    EXPECT_GT(LIN_USB_SetInitConfig(&cfg), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Lifecycle, PresenceFollowsTheHeldAdapter)
{
    ASSERT_EQ(LIN_USB_OpenDevice(), 1);
    EXPECT_EQ(LIN_USB_GetStatus(), 1);
    linsim_unplug(0);
    EXPECT_EQ(LIN_USB_GetStatus(), 0);
    tLinMsg m{};
    EXPECT_LT(LIN_USB_Transmit(&m), 0);
    uint8_t err;
    EXPECT_EQ(LIN_USB_GetErrCode(&err), -1); // the host takes this for a lost adapter

    // The close forgets the dead handle; a new open finds the adapter again.
    EXPECT_EQ(LIN_USB_CloseDevice(), 1);
    EXPECT_EQ(LIN_USB_GetStatus(), 0);
    EXPECT_EQ(LIN_USB_OpenDevice(), 0);
    linsim_plug(0);
    ASSERT_EQ(LIN_USB_OpenDevice(), 1);
    EXPECT_EQ(LIN_USB_GetStatus(), 1);
    EXPECT_EQ(LIN_USB_Transmit(&m), 2);
}

// Presence is any device with the adapter's vendor and product, wherever it
// is enumerated: a restarted adapter comes back at a new address and is seen
// by the first test. A held adapter that went away is told by its exchanges
// (the monitor's error-code query), not by presence.
TEST_F(Lifecycle, PresenceIsAnyAdapterAndALostOneIsToldByItsExchanges)
{
    struct Case {
        const char* name;
        int adapters;
        std::function<void()> away; // what happens to the held adapter
        int present;                // LIN_USB_GetStatus afterwards
    };
    const Case cases[] = {
        {"unplugged", 1, [] { linsim_unplug(0); }, 0},
        {"back at a new address", 1, [] { linsim_unplug(0); linsim_plug(0); }, 1},
        {"unplugged, another still there", 2, [] { linsim_unplug(0); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        linsim_reset();
        linsim_add_other_device(0x1234, 0x5678);
        linsim_set_adapter_count(c.adapters);
        ASSERT_EQ(LIN_USB_OpenDevice(), 1);
        EXPECT_EQ(linsim_open_handles(), 1);
        EXPECT_EQ(LIN_USB_GetStatus(), 1);
        const int nAddress = linsim_adapter_address(0);
        c.away();
        if (c.present && c.adapters == 1) {
            EXPECT_NE(linsim_adapter_address(0), nAddress);
        }
        EXPECT_EQ(LIN_USB_GetStatus(), c.present) << "seen at the first test";
        uint8_t err;
        EXPECT_LT(LIN_USB_GetErrCode(&err), 0) << "the held handle is dead: the host sees it lost";
        EXPECT_LT(LIN_USB_SetVRes(1), 0);
        // Closing and opening again takes the adapter where it is now.
        EXPECT_EQ(LIN_USB_CloseDevice(), 1);
        EXPECT_EQ(LIN_USB_GetStatus(), 0) << "nothing held";
        EXPECT_EQ(LIN_USB_OpenDevice(), c.present);
        if (c.present) {
            EXPECT_EQ(LIN_USB_GetErrCode(&err), 3);
        }
        LIN_USB_CloseDevice();
    }
    // Another adapter going away changes nothing for the open one.
    linsim_reset();
    linsim_set_adapter_count(2);
    ASSERT_EQ(LIN_USB_OpenDevice(), 1);
    linsim_unplug(1);
    EXPECT_EQ(LIN_USB_GetStatus(), 1);
    EXPECT_EQ(LIN_USB_SetVRes(1), 2);
}

TEST_F(Lifecycle, FailingStreamReadsArePaced)
{
    linsim_log_stream(1);
    ASSERT_EQ(LIN_USB_OpenDevice(), 1);
    ASSERT_TRUE(SettleStream());
    linsim_unplug(0);
    auto failed = [] {
        std::vector<linsim_transfer> f;
        for (const linsim_transfer& t : LogOf(0x82))
            if (t.result == LIBUSB_ERROR_NO_DEVICE)
                f.push_back(t);
        return f;
    };
    ASSERT_TRUE(WaitFor([&] { return failed().size() >= 5; }));
    const auto f = failed();
    for (size_t i = 1; i < f.size(); ++i)
        EXPECT_GE(f[i].start_ns - f[i - 1].end_ns, 4000000u) << "read " << i << " followed at once";
}

TEST_F(Lifecycle, ReopenAfterResetOfTheBus)
{
    ASSERT_EQ(LIN_USB_OpenDevice(), 1);
    linsim_reset(); // the held handle dies under the library
    ASSERT_EQ(LIN_USB_OpenDevice(), 1);
    EXPECT_EQ(linsim_open_handles(), 1);
    EXPECT_EQ(LIN_USB_SendDummy(), 2);
}

// The library object's end (process exit with the adapter open and frames
// arriving) stops the receive thread before the queue goes away.
TEST(LifecycleDeathTest, ExitWithAdapterOpenEndsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            linsim_reset();
            if (LIN_USB_OpenDevice() != 1)
                std::_Exit(3);
            linsim_set_flood(1);
            tLinMsg buf[200];
            while (LIN_USB_Receive(buf, 200) == 0) {
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
