// Every export that takes a pointer, given NULL: the export's failure result,
// no packet on the wire, no record taken from the queue, before and after open.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Cadwen.h"
#include "sim_helpers.h"

using namespace simtest;

namespace {

struct NullCase {
    const char* name;
    std::function<int32_t()> call;
    int32_t result; // the same before and after open
};

void PrintTo(const NullCase& c, std::ostream* os) { *os << c.name; }

const tLinUpdateBlock kBlk{LIN_UPD_PREPARE, 0, 0, {}};
uint8_t g_reply[2];
uint8_t g_ver[4];

class NullArgs : public ::testing::TestWithParam<NullCase> {
protected:
    void SetUp() override { linsim_reset(); }
    void TearDown() override
    {
        linsim_unplug(0);
        LIN_USB_CloseDevice();
    }
};

TEST_P(NullArgs, FailureResultBeforeOpen)
{
    EXPECT_EQ(GetParam().call(), GetParam().result);
    EXPECT_EQ(linsim_transfer_count(), 0);
}

TEST_P(NullArgs, FailureResultWithTheAdapterOpenAndNothingExchanged)
{
    ASSERT_EQ(LIN_USB_OpenDevice(), 1);
    // One record waits in the queue: a NULL receive must leave it there.
    const tLinMsg rec{0x21, {9}, 0x44, 1};
    linsim_push_records(&rec, 1);
    ASSERT_TRUE(SettleStream());
    linsim_log_stream(0);
    linsim_clear_log();

    EXPECT_EQ(GetParam().call(), GetParam().result);
    EXPECT_TRUE(LogOf(0x01).empty());
    EXPECT_TRUE(LogOf(0x81).empty());

    // The adapter still answers afterwards, and the record is still queued.
    EXPECT_GT(LIN_USB_SendDummy(), 0);
    tLinMsg out[4]{};
    ASSERT_EQ(LIN_USB_Receive(out, 4), 1);
    EXPECT_EQ(out[0].byID, 0x21);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, NullArgs,
    ::testing::Values(
        NullCase{"SetInitConfig", [] { return LIN_USB_SetInitConfig(nullptr); }, -1},
        NullCase{"SetParam", [] { return LIN_USB_SetParam(nullptr); }, -1},
        NullCase{"Transmit", [] { return LIN_USB_Transmit(nullptr); }, -1},
        NullCase{"GetErrCode", [] { return LIN_USB_GetErrCode(nullptr); }, -1},
        NullCase{"GetBaud", [] { return LIN_USB_GetBaud(nullptr); }, -1},
        NullCase{"GetDevVersionFirst", [] { return LIN_USB_GetDevVersion(nullptr, g_ver); }, -1},
        NullCase{"GetDevVersionSecond", [] { return LIN_USB_GetDevVersion(g_ver, nullptr); }, -1},
        NullCase{"GetDevVersionBoth", [] { return LIN_USB_GetDevVersion(nullptr, nullptr); }, -1},
        NullCase{"Receive", [] { return LIN_USB_Receive(nullptr, 200); }, 0},
        NullCase{"SoftUpdateBlock", [] { return LIN_USB_TransmitSoftUpdate(nullptr, g_reply, 100); }, 0},
        NullCase{"SoftUpdateReply", [] { return LIN_USB_TransmitSoftUpdate(&kBlk, nullptr, 100); }, 0},
        NullCase{"FwUpdateBlock", [] { return LIN_USB_TransmitFwUpdate(nullptr, g_reply, 100); }, 0},
        NullCase{"FwUpdateReply", [] { return LIN_USB_TransmitFwUpdate(&kBlk, nullptr, 100); }, 0}),
    [](const ::testing::TestParamInfo<NullCase>& i) { return std::string(i.param.name); });

} // namespace
