// The update exchanges' script: refused and late blocks, restarts.
#include <functional>

#include "sim_fixture.h"

namespace {

using UpdateScriptTest = SimTest;

// A 63-byte update packet with value little-endian in bytes 2..5 and the count in byte 6; no data
// bytes are written, so count 0 gives an empty block.
Bytes Upd(uint8_t code, uint8_t step, uint32_t value = 0, uint8_t count = 0) {
    Bytes p(63, 0);
    p[0] = code;
    p[1] = step;
    for (int i = 0; i < 4; ++i) p[size_t(2 + i)] = uint8_t(value >> (8 * i));
    p[6] = count;
    return p;
}

bool AdapterListed() {
    libusb_device** list = nullptr;
    // Uses the default libusb context (nullptr), so it needs no fixture and works inside
    // capture-less WaitFor lambdas.
    const ssize_t n = libusb_get_device_list(nullptr, &list);
    bool found = false;
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d;
        libusb_get_device_descriptor(list[i], &d);
        // True if any listed device has the adapter's vendor and product id.
        if (d.idVendor == 0x5A2D && d.idProduct == 0x0253) found = true;
    }
    libusb_free_device_list(list, 1);
    return found;
}

TEST_F(UpdateScriptTest, RefusesTheChosenBlockOnly) {
    struct Case {
        const char* scenario;
        int refused_step;   // step refused
        int refused_block;  // for data: which block (0 every one)
    };
    const Case cases[] = {
        {"upd_refuse=start", 2, 0},
        {"upd_refuse=data:3", 3, 3},
        {"upd_refuse=data", 3, 0},
        {"upd_refuse=verify", 4, 0},
        {"upd_refuse=prepare", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        linsim_reset();
        ASSERT_EQ(linsim_apply_scenario(c.scenario), 0);
        OpenAdapter();
        // Both update kinds follow the same refusal.
        for (uint8_t code : {uint8_t(0x80), uint8_t(0x81)}) {
            const uint8_t rsp = code == 0x80 ? 0x88 : 0x89;
            auto status = [&](uint8_t step, int block) {
                // Only the chosen step is refused; for step 3 the block number must match too
                // unless refused_block is 0. With data:3, blocks 1, 2 and 4 answer 1 and block 3
                // answers 0.
                const bool refused = step == c.refused_step && (step != 3 || c.refused_block == 0 || block == c.refused_block);
                return Bytes{rsp, step, uint8_t(refused ? 0 : 1)};
            };
            EXPECT_EQ(Exchange(Upd(code, 1)).data, status(1, 0));
            EXPECT_EQ(Exchange(Upd(code, 2, 0)).data, status(2, 0));
            for (int k = 1; k <= 4; ++k) EXPECT_EQ(Exchange(Upd(code, 3, 0, 0)).data, status(3, k)) << k;
            EXPECT_EQ(Exchange(Upd(code, 4, 0)).data, status(4, 0));
            // Refused blocks are still counted: four data exchanges give four blocks whatever the
            // refusal.
            EXPECT_EQ(linsim_update_blocks(code == 0x81), 4u);
        }
        CloseAdapter();
    }
    // Block 0, an unknown step name and an unknown step in upd_late are rejected.
    EXPECT_EQ(linsim_apply_scenario("upd_refuse=data:0"), -1);
    EXPECT_EQ(linsim_apply_scenario("upd_refuse=sum"), -1);
    EXPECT_EQ(linsim_apply_scenario("upd_late=soon:20"), -1);
}

TEST_F(UpdateScriptTest, LateRepliesOfTheChosenBlock) {
    ASSERT_EQ(linsim_apply_scenario("upd_late=start:300"), 0);
    OpenAdapter();
    // Step 1 is not delayed by start:300.
    EXPECT_EQ(Exchange(Upd(0x81, 1)).data, (Bytes{0x89, 1, 1}));
    const Xfer w = Write(Upd(0x81, 2, 10));
    ASSERT_EQ(w.rc, 0);
    // The step 2 reply is held back: a 50 ms read misses it and a 2 s read gets it.
    EXPECT_EQ(ReadReply(64, 50).rc, LIBUSB_ERROR_TIMEOUT);
    EXPECT_EQ(ReadReply(64, 2000).data, (Bytes{0x89, 2, 1})) << "it still arrives";
    // Every update reply late; other replies at once.
    linsim_update_late(0, 0, 200);
    // With every update reply late, a plain query is still answered at once.
    EXPECT_EQ(Exchange({0x46, 0x00}).data, (Bytes{0x46, 0x00, 0x00}));
    Write(Upd(0x80, 3, 0, 0));
    EXPECT_EQ(ReadReply(64, 20).rc, LIBUSB_ERROR_TIMEOUT);
    EXPECT_EQ(ReadReply(64, 2000).data, (Bytes{0x88, 3, 1}));
}

TEST_F(UpdateScriptTest, FinishRestartsTheAdapterOfADeviceSoftwareUpdate) {
    ASSERT_EQ(linsim_apply_scenario("upd_restart=200"), 0);
    OpenAdapter();
    // Firmware finish: no restart.
    EXPECT_EQ(Exchange(Upd(0x81, 5)).data, (Bytes{0x89, 5, 1}));
    EXPECT_EQ(Exchange({0x46, 0x00}).data, (Bytes{0x46, 0x00, 0x00}));
    // Device software finish: answered, then the adapter leaves and returns.
    EXPECT_EQ(Exchange(Upd(0x80, 5)).data, (Bytes{0x88, 5, 1}));
    // The adapter leaves only after its reply, so the test waits for it rather than checking at
    // once.
    EXPECT_TRUE(WaitFor([] { return !AdapterListed(); }));
    EXPECT_EQ(Write(Upd(0x80, 1)).rc, LIBUSB_ERROR_NO_DEVICE) << "the old handle is dead";
    EXPECT_TRUE(WaitFor([] { return AdapterListed(); }));
    CloseAdapter();
    // The old handle stays dead after the adapter returns; a new open is needed.
    OpenAdapter();
    EXPECT_EQ(Exchange(Upd(0x80, 1)).data, (Bytes{0x88, 1, 1}));
}

TEST_F(UpdateScriptTest, PrepareRestartAndStayingAway) {
    ASSERT_EQ(linsim_apply_scenario("upd_prepare=restart;upd_restart=100"), 0);
    OpenAdapter();
    // Firmware prepare is answered as usual.
    EXPECT_EQ(Exchange(Upd(0x81, 1)).data, (Bytes{0x89, 1, 1}));
    // With upd_prepare=restart a 0x80 prepare is written successfully but never answered.
    const Xfer w = Write(Upd(0x80, 1));
    EXPECT_EQ(w.rc, 0);
    // The read returns LIBUSB_ERROR_NO_DEVICE, and by then the adapter is already gone from the
    // list, with no wait.
    EXPECT_EQ(ReadReply(64, 50).rc, LIBUSB_ERROR_NO_DEVICE) << "no answer: it is gone";
    EXPECT_FALSE(AdapterListed());
    EXPECT_TRUE(WaitFor([] { return AdapterListed(); }));
    CloseAdapter();

    // answer restores the reply to prepare; upd_stay_away keeps the adapter away after the finish
    // restart.
    ASSERT_EQ(linsim_apply_scenario("upd_prepare=answer;upd_stay_away=1"), 0);
    OpenAdapter();
    EXPECT_EQ(Exchange(Upd(0x80, 1)).data, (Bytes{0x88, 1, 1}));
    EXPECT_EQ(Exchange(Upd(0x80, 5)).data, (Bytes{0x88, 5, 1}));
    EXPECT_TRUE(WaitFor([] { return !AdapterListed(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // After 500 ms it has still not returned.
    EXPECT_FALSE(AdapterListed()) << "stays away";
    CloseAdapter();
    linsim_reset();
    EXPECT_TRUE(AdapterListed()) << "reset brings it back";
}

// However it comes back - plugged in again, the scenario's replug, a restart
// after an update block - the adapter enumerates at a new address, as real
// hardware does; a reset gives the first adapter address 2 again.
TEST_F(UpdateScriptTest, AdapterComesBackAtANewAddress) {
    struct Case {
        const char* name;
        const char* scenario;
        // leave makes the adapter go away; the scenario case does nothing and relies on its timed
        // unplug and replug.
        std::function<void(SimTest*)> leave;
    };
    const Case cases[] = {
        {"replug", "", [](SimTest*) { linsim_unplug(0); linsim_plug(0); }},
        {"scenario", "unplug_after_ms=10;replug_after_ms=10", [](SimTest*) {}},
        {"finish restart", "upd_restart=20", [](SimTest* t) { t->Exchange(Upd(0x80, 5)); }},
        {"prepare restart", "upd_prepare=restart;upd_restart=20", [](SimTest* t) { t->Write(Upd(0x80, 1)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        linsim_reset();
        ASSERT_EQ(linsim_apply_scenario(c.scenario), 0);
        // After reset the first adapter sits at address 2.
        EXPECT_EQ(linsim_adapter_address(0), 2);
        OpenAdapter();
        c.leave(this);
        // Gone first (a restart leaves a moment after its reply), then back.
        ASSERT_TRUE(WaitFor([] { return linsim_adapter_address(0) != 2; }));
        ASSERT_TRUE(WaitFor([] { return linsim_adapter_address(0) != 0; }));
        // Every way of returning puts it at 6.
        EXPECT_EQ(linsim_adapter_address(0), 6);
        EXPECT_TRUE(AdapterListed());
        CloseAdapter();
        OpenAdapter();
        EXPECT_EQ(libusb_get_device_address(libusb_get_device(h)), 6) << "opened where it is now";
        EXPECT_EQ(Exchange({0x46, 0x00}).data, (Bytes{0x46, 0x00, 0x00}));
        CloseAdapter();
    }
    // Round and round, never on an address in use.
    linsim_reset();
    linsim_add_other_device(0x1234, 0x5678); // address 20
    // The second adapter holds 3, so neither 3 nor the other device's 20 may be given to the first
    // adapter.
    linsim_set_adapter_count(2);
    std::vector<int> seen;
    // 130 replugs run past 127 and wrap around.
    for (int i = 0; i < 130; ++i) {
        linsim_unplug(0);
        linsim_plug(0);
        const int a = linsim_adapter_address(0);
        EXPECT_TRUE(a >= 2 && a <= 127 && a != 3 && a != 20) << a;
        seen.push_back(a);
    }
    EXPECT_EQ(seen.front(), 6);
    // 6..19 and 21..127 (121 addresses), then 2 and on from there.
    EXPECT_EQ(seen[120], 127);
    EXPECT_EQ(seen[121], 2) << "after 127 the count starts again";
    EXPECT_EQ(seen[122], 4) << "3 is the second adapter's";
    linsim_reset();
    // Reset restores address 2 and leaves the second adapter unplugged, reported as address 0.
    EXPECT_EQ(linsim_adapter_address(0), 2);
    EXPECT_EQ(linsim_adapter_address(1), 0) << "not plugged";
}

}  // namespace
