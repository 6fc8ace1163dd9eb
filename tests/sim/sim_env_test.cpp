// A process that does not call the control interface takes its set-up from
// LINSIM_SCENARIO (set by the test's registration).
#include <gtest/gtest.h>
#include <libusb.h>

#include <cstdlib>
#include <string>

#include "linsim.h"

TEST(EnvScenario, AppliedOnFirstUseWithoutControlCalls) {
    ASSERT_STREQ(std::getenv("LINSIM_SCENARIO"), "adapters=2;baud=9600;traffic=2000;ids=3C;len=8");
    libusb_context* ctx = nullptr;
    ASSERT_EQ(libusb_init(&ctx), 0);
    libusb_device** list = nullptr;
    ASSERT_EQ(libusb_get_device_list(ctx, &list), 2);
    libusb_device_handle* h = nullptr;
    ASSERT_EQ(libusb_open(list[0], &h), 0);
    libusb_free_device_list(list, 1);
    unsigned char q[2] = {0x47, 0x00};
    unsigned char r[64];
    int n = 0;
    ASSERT_EQ(libusb_bulk_transfer(h, 0x01, q, 2, &n, 50), 0);
    ASSERT_EQ(libusb_bulk_transfer(h, 0x81, r, 64, &n, 50), 0);
    ASSERT_EQ(n, 6);
    EXPECT_EQ(r[2] | r[3] << 8, 9600);
    ASSERT_EQ(libusb_bulk_transfer(h, 0x82, r, 64, &n, 500), 0);
    EXPECT_EQ(r[1], 0x3C);
    libusb_close(h);
    libusb_exit(ctx);
}
