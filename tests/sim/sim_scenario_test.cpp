// Scenarios given as text, as programs get them from LINSIM_SCENARIO.
#include "sim_fixture.h"

namespace {

using ScenarioTest = SimTest;

TEST_F(ScenarioTest, RejectsUnknownOrMalformedItemsWhole) {
    const char* bad[] = {
        "adapters=5",       "adapters=-1", "traffic=fast", "ids=1G",     "len=9",
        "flood=2",          "mode=often",  "reply=late",   "reply=soon", "versions=0102,03",
        "unknown=1",        "baud",        "error_code=256", "baud=9600;nonsense",
    };
    for (const char* s : bad) {
        SCOPED_TRACE(s);
        // Bad numbers, unknown keys, out-of-range values such as error_code=256, a key with no
        // value and one bad item after a good one each make the whole string fail.
        EXPECT_EQ(linsim_apply_scenario(s), -1);
    }
    // Nothing of a rejected scenario was applied.
    EXPECT_EQ(linsim_apply_scenario("baud=1200;bogus=1"), -1);
    OpenAdapter();
    EXPECT_EQ(Exchange({0x47, 0x00}).data, (Bytes{0x47, 0x00, 0x00, 0x4B, 0x00, 0x00}));
}

TEST_F(ScenarioTest, AppliesValues) {
    // Spaces around items, a trailing semicolon and hex values are accepted; versions gives eight
    // bytes, v1 then v2.
    ASSERT_EQ(linsim_apply_scenario(" baud=9600 ; error_code=0x21;versions=01020304,A0B0C0D0;"
                                    "update_status=2;reply=short;"),
              0);
    OpenAdapter();
    // Short replies drop the last byte: 9600 is 0x2580, so 80 25 00 with the final 00 gone, and
    // the 0x46 reply loses its error byte.
    EXPECT_EQ(Exchange({0x47, 0x00}).data, (Bytes{0x47, 0x00, 0x80, 0x25, 0x00}));
    EXPECT_EQ(Exchange({0x46, 0x00}).data, (Bytes{0x46, 0x00}));
    // A later scenario changes only what it names; the error code 0x21 set before stays in force.
    ASSERT_EQ(linsim_apply_scenario("reply=normal"), 0);
    EXPECT_EQ(Exchange({0x46, 0x00}).data, (Bytes{0x46, 0x00, 0x21}));
    EXPECT_EQ(Exchange({0x48, 0x00}).data, (Bytes{0x48, 0x00, 1, 2, 3, 4, 0xA0, 0xB0, 0xC0, 0xD0}));
    Bytes upd(63, 0);
    upd[0] = 0x80;
    upd[1] = 1;
    // update_status=2 becomes the status of the step 1 reply.
    EXPECT_EQ(Exchange(upd).data, (Bytes{0x88, 0x01, 0x02}));
}

TEST_F(ScenarioTest, DevicesAndSetUpFaults) {
    // With no adapters the list holds only the other device, given as vendor:product in hex.
    ASSERT_EQ(linsim_apply_scenario("adapters=0;others=1D6B:0002"), 0);
    libusb_device** list = nullptr;
    ASSERT_EQ(libusb_get_device_list(ctx, &list), 1);
    libusb_device_descriptor d;
    libusb_get_device_descriptor(list[0], &d);
    EXPECT_EQ(d.idVendor, 0x1D6B);
    libusb_free_device_list(list, 1);

    ASSERT_EQ(linsim_apply_scenario("adapters=2;fail_claim=1"), 0);
    libusb_device_handle* dev = Open(1);
    ASSERT_NE(dev, nullptr);
    // fail_claim makes claiming fail with LIBUSB_ERROR_BUSY, here on the second adapter.
    EXPECT_EQ(libusb_claim_interface(dev, 0), LIBUSB_ERROR_BUSY);
    libusb_close(dev);
}

TEST_F(ScenarioTest, TrafficAndFlood) {
    ASSERT_EQ(linsim_apply_scenario("traffic=5000;ids=07,08;len=4"), 0);
    OpenAdapter();
    const Xfer x = ReadStream();
    ASSERT_EQ(x.rc, 0);
    const auto recs = RecordsOf(x.data);
    ASSERT_FALSE(recs.empty());
    EXPECT_EQ(recs[0][0], 0x07);
    EXPECT_EQ(recs[0][10], 4);
    ASSERT_EQ(linsim_apply_scenario("flood=1"), 0);
    EXPECT_EQ(ReadStream().data.size(), 64u);
}

TEST_F(ScenarioTest, UnplugAfterOpenAndReplug) {
    ASSERT_EQ(linsim_apply_scenario("unplug_after_ms=30;replug_after_ms=30"), 0);
    // The 40 ms wait is longer than unplug_after_ms, yet the adapter is still there to open.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    OpenAdapter();  // the clock starts at the first open
    // A read without time-out ends when the adapter goes.
    EXPECT_EQ(ReadStream(0).rc, LIBUSB_ERROR_NO_DEVICE);
    // When the read ends with no device, the adapter has no handles left either.
    EXPECT_EQ(linsim_adapter_handles(0), 0);
    CloseAdapter();
    // Opening is retried until the replug makes the adapter appear again.
    ASSERT_TRUE(WaitFor([this] {
        libusb_device_handle* dev = Open();
        if (dev) libusb_close(dev);
        return dev != nullptr;
    }));
}

}  // namespace
