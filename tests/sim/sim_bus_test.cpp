// Enumeration, set-up calls, handle life and time-outs of the simulated bus.
#include <atomic>
#include <functional>

#include "sim_fixture.h"

namespace {

// The identity of one enumerated device, as the tests compare it.
struct Listed {
    uint16_t vid, pid;
    uint8_t bus, address;
};

// Lists the context's devices, checking that each descriptor reads and that the list ends in a
// null entry. It frees the list with unref set, so no device object is kept.
std::vector<Listed> ListDevices(libusb_context* ctx) {
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx, &list);
    std::vector<Listed> out;
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d;
        EXPECT_EQ(libusb_get_device_descriptor(list[i], &d), 0);
        out.push_back({d.idVendor, d.idProduct, libusb_get_bus_number(list[i]), libusb_get_device_address(list[i])});
    }
    // libusb terminates the device list with a null pointer after the n entries.
    EXPECT_EQ(list[n], nullptr);
    libusb_free_device_list(list, 1);
    return out;
}

using BusTest = SimTest;

// With the fixture's default set-up the bus holds one adapter, at bus 1, address 2.
TEST_F(BusTest, EnumeratesAdaptersAfterOtherDevicesInBusOrder) {
    auto devs = ListDevices(ctx);
    ASSERT_EQ(devs.size(), 1u);
    EXPECT_EQ(devs[0].vid, 0x5A2D);
    EXPECT_EQ(devs[0].pid, 0x0253);
    EXPECT_EQ(devs[0].bus, 1);
    EXPECT_EQ(devs[0].address, 2);

    // A non-adapter device is listed before the adapters. Adapters follow in address order 2, 3.
    linsim_add_other_device(0x1234, 0x5678);
    linsim_set_adapter_count(2);
    devs = ListDevices(ctx);
    ASSERT_EQ(devs.size(), 3u);
    EXPECT_EQ(devs[0].vid, 0x1234);
    EXPECT_EQ(devs[1].address, 2);
    EXPECT_EQ(devs[2].address, 3);

    // Unplugging adapter 0 removes it without renumbering the other adapter, which stays at 3.
    linsim_unplug(0);
    devs = ListDevices(ctx);
    ASSERT_EQ(devs.size(), 2u);
    EXPECT_EQ(devs[1].address, 3);
    linsim_plug(0);
    EXPECT_EQ(ListDevices(ctx).size(), 3u);

    // With no adapters, only the other device added above remains.
    linsim_set_adapter_count(0);
    EXPECT_EQ(ListDevices(ctx).size(), 1u);
}

TEST_F(BusTest, SetUpFaultsGiveTheirErrors) {
    struct Case {
        const char* name;
        std::function<void(int)> fault;
        // How far the set-up goes before the armed fault must show.
        int step;  // 0 open, 1 configuration, 2 claim
        int error;
    };
    const Case cases[] = {
        {"open", linsim_fail_open, 0, LIBUSB_ERROR_ACCESS},
        {"configuration", linsim_fail_set_configuration, 1, LIBUSB_ERROR_BUSY},
        {"claim", linsim_fail_claim, 2, LIBUSB_ERROR_BUSY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each fault is armed with 1 before the device is opened and disarmed with 0 at the end of
        // its round.
        c.fault(1);
        libusb_device** list = nullptr;
        ASSERT_EQ(libusb_get_device_list(ctx, &list), 1);
        libusb_device_handle* dev = nullptr;
        int rc = libusb_open(list[0], &dev);
        libusb_free_device_list(list, 1);
        // When the open fails, no handle exists, so there is nothing to configure or close.
        if (c.step == 0) {
            EXPECT_EQ(rc, c.error);
        } else {
            ASSERT_EQ(rc, 0);
            rc = libusb_set_configuration(dev, 1);
            // A claim is tried only in the claim round, after a configuration that must succeed.
            if (c.step == 2) {
                EXPECT_EQ(rc, 0);
                rc = libusb_claim_interface(dev, 0);
            }
            EXPECT_EQ(rc, c.error);
            libusb_close(dev);
        }
        // After any failed step, and after closing, no handle stays open and no interface stays
        // claimed.
        EXPECT_EQ(linsim_open_handles(), 0);
        EXPECT_EQ(linsim_claimed(), 0);
        c.fault(0);
    }
    // With init failing, the second context is never created, so nothing needs to be exited.
    linsim_fail_init(1);
    libusb_context* other = nullptr;
    EXPECT_EQ(libusb_init(&other), LIBUSB_ERROR_OTHER);
}

TEST_F(BusTest, CountsHandlesClaimsAndConfiguration) {
    // -1: no configuration has been set before the first open.
    EXPECT_EQ(linsim_configuration(), -1);
    // After OpenAdapter the counters show one open handle, interface 0 claimed and configuration 1
    // set.
    OpenAdapter();
    EXPECT_EQ(linsim_open_handles(), 1);
    EXPECT_EQ(linsim_claimed(), 1);
    EXPECT_EQ(linsim_configuration(), 1);
    EXPECT_EQ(linsim_adapter_handles(0), 1);

    // A second handle cannot claim the interface the first holds.
    libusb_device_handle* second = Open();
    ASSERT_NE(second, nullptr);
    // Interface 0 is held by h, so a second handle on the same adapter gets BUSY.
    EXPECT_EQ(libusb_claim_interface(second, 0), LIBUSB_ERROR_BUSY);
    EXPECT_EQ(linsim_open_handles(), 2);
    libusb_close(second);

    // Only interface 0 and configuration 1 exist. A second release of an interface no longer
    // claimed is NOT_FOUND.
    EXPECT_EQ(libusb_claim_interface(h, 1), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(libusb_set_configuration(h, 2), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(libusb_release_interface(h, 0), 0);
    EXPECT_EQ(libusb_release_interface(h, 0), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(linsim_claimed(), 0);
    libusb_close(h);
    h = nullptr;
    EXPECT_EQ(linsim_open_handles(), 0);
    EXPECT_EQ(linsim_adapter_handles(0), 0);
}

TEST_F(BusTest, CloseWithoutReleaseStillCountsTheClaim) {
    OpenAdapter();
    libusb_close(h);
    h = nullptr;
    // The claim count is not lowered by a close without release.
    EXPECT_EQ(linsim_claimed(), 1);
    // ...but the interface is free for the next handle.
    OpenAdapter();
}

TEST_F(BusTest, DeviceObjectsOutliveTheirListWhileReferenced) {
    libusb_device** list = nullptr;
    ASSERT_EQ(libusb_get_device_list(ctx, &list), 1);
    // The extra reference keeps the device valid after the list and its own references are freed.
    libusb_device* dev = libusb_ref_device(list[0]);
    libusb_free_device_list(list, 1);
    EXPECT_EQ(libusb_get_device_address(dev), 2);
    libusb_device_handle* hd = nullptr;
    ASSERT_EQ(libusb_open(dev, &hd), 0);
    // Dropping the last explicit reference still leaves the device reachable through the open
    // handle.
    libusb_unref_device(dev);
    // The handle keeps the device alive.
    EXPECT_EQ(libusb_get_bus_number(libusb_get_device(hd)), 1);
    libusb_close(hd);
}

TEST_F(BusTest, UnplugAndResetKillOpenHandles) {
    for (int how = 0; how < 2; ++how) {
        SCOPED_TRACE(how == 0 ? "unplug" : "reset");
        OpenAdapter();
        if (how == 0)
            linsim_unplug(0);
        else
            linsim_reset();
        // The I/O calls below ask for 10 s time-outs; finishing all three well inside 5 s shows
        // that dead handles fail at once.
        const uint64_t t0 = MonoNs();
        EXPECT_EQ(Write({0x40}, 10000).rc, LIBUSB_ERROR_NO_DEVICE);
        EXPECT_EQ(ReadReply(2, 10000).rc, LIBUSB_ERROR_NO_DEVICE);
        EXPECT_EQ(ReadStream(10000).rc, LIBUSB_ERROR_NO_DEVICE);
        EXPECT_LT(MonoNs() - t0, 5000000000u) << "dead handles fail without waiting their time-out";
        EXPECT_EQ(linsim_adapter_handles(0), 0);
        // A dead handle refuses release but must still be closed to free it.
        EXPECT_EQ(libusb_release_interface(h, 0), LIBUSB_ERROR_NO_DEVICE);
        libusb_close(h);
        h = nullptr;
        // A replugged adapter opens again and works.
        linsim_plug(0);
        OpenAdapter();
        EXPECT_EQ(Exchange({0x40}, 2).rc, 0);
        CloseAdapter();
        // Reset after each round so the next one starts from a fresh bus.
        linsim_reset();
    }
}

// A read without time-out waits for data, but unplug, reset and close end it.
TEST_F(BusTest, EndlessReadsEndOnUnplugResetOrClose) {
    // Index i picks how the read ends. The third ender closes the fixture's handle itself, so h
    // must not be closed again.
    const std::function<void(SimTest*)> enders[] = {
        [](SimTest*) { linsim_unplug(0); },
        [](SimTest*) { linsim_reset(); },
        [](SimTest* t) { libusb_close(t->h); },
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        linsim_reset();
        OpenAdapter();
        linsim_log_stream(1);
        // rc stays 1 while the read is still waiting. It is checked after the short sleep to show
        // the read blocks.
        std::atomic<int> rc{1};
        // A time-out of 0 means the read waits with no limit. The reset round reads endpoint 0x81,
        // the others 0x82.
        std::thread reader([&] { rc = Read(h, i == 1 ? 0x81 : 0x82, 64, 0).rc; });
        // The log entry appears once the read is under way.
        EXPECT_TRUE(WaitFor([] { return linsim_transfer_count() == 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(rc.load(), 1);
        enders[i](this);
        reader.join();
        EXPECT_EQ(rc.load(), LIBUSB_ERROR_NO_DEVICE);
        if (i == 2)
            h = nullptr;
        else
            CloseAdapter();
    }
}

TEST_F(BusTest, EndlessReadGetsDataPushedLater) {
    OpenAdapter();
    linsim_log_stream(1);
    Xfer x;
    std::thread reader([&] { x = Read(h, 0x82, 64, 0); });
    EXPECT_TRUE(WaitFor([] { return linsim_transfer_count() == 1; }));
    const uint8_t pkt[] = {0x01, 0xFE};
    // The two-byte packet is pushed after the read is already waiting, and the read returns it
    // whole.
    linsim_push_stream_packet(pkt, 2);
    reader.join();
    EXPECT_EQ(x.rc, 0);
    EXPECT_EQ(x.data, (Bytes{0x01, 0xFE}));
}

TEST_F(BusTest, ReadsHonourTheirTimeOut) {
    OpenAdapter();
    for (uint8_t ep : {uint8_t(0x81), uint8_t(0x82)}) {
        SCOPED_TRACE(int(ep));
        const uint64_t t0 = MonoNs();
        // Both endpoints must wait their full 30 ms (30,000,000 ns) and move no bytes before
        // reporting the time-out.
        const Xfer x = Read(h, ep, 64, 30);
        EXPECT_EQ(x.rc, LIBUSB_ERROR_TIMEOUT);
        EXPECT_EQ(x.moved, 0);
        EXPECT_GE(MonoNs() - t0, 30000000u);
    }
}

TEST_F(BusTest, OtherDevicesOpenButDoNotTransfer) {
    linsim_set_adapter_count(0);
    linsim_add_other_device(0x1111, 0x2222);
    libusb_device** list = nullptr;
    ASSERT_EQ(libusb_get_device_list(ctx, &list), 1);
    libusb_device_handle* dev = nullptr;
    ASSERT_EQ(libusb_open(list[0], &dev), 0);
    libusb_free_device_list(list, 1);
    // The non-adapter device opens, but its transfers fail with IO.
    EXPECT_EQ(Write(dev, {0x40}).rc, LIBUSB_ERROR_IO);
    libusb_close(dev);
}

TEST_F(BusTest, ErrorNamesAndTexts) {
    EXPECT_STREQ(libusb_error_name(LIBUSB_ERROR_TIMEOUT), "LIBUSB_ERROR_TIMEOUT");
    EXPECT_STREQ(libusb_error_name(LIBUSB_ERROR_NO_DEVICE), "LIBUSB_ERROR_NO_DEVICE");
    EXPECT_STREQ(libusb_strerror(LIBUSB_ERROR_TIMEOUT), "Operation timed out");
    // Codes libusb does not know get the name "**UNKNOWN**".
    EXPECT_STREQ(libusb_error_name(12345), "**UNKNOWN**");
}

}  // namespace
