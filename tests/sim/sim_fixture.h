// Raw libusb access to the simulated adapter, for the simulator's own tests.
#ifndef SIM_FIXTURE_H
#define SIM_FIXTURE_H

#include <gtest/gtest.h>
#include <libusb.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "linsim.h"

using Bytes = std::vector<uint8_t>;

inline uint8_t PacketChecksum(const uint8_t* p, int n) {
    uint8_t sum = 0;
    for (int i = 0; i < n; ++i) sum = uint8_t(sum + p[i]);
    return uint8_t(0xFF ^ sum);
}

// Result of one bulk transfer.
struct Xfer {
    int rc = 0;
    int moved = 0;
    Bytes data;
};

// Resets the simulator and opens, configures and claims the first adapter.
class SimTest : public ::testing::Test {
public:
    libusb_context* ctx = nullptr;
    libusb_device_handle* h = nullptr;

    void SetUp() override {
        linsim_reset();
        ASSERT_EQ(libusb_init(&ctx), 0);
    }
    void TearDown() override {
        CloseAdapter();
        libusb_exit(ctx);
        linsim_reset();
    }

    // Opens adapter `index` (in enumeration order among the matching ones).
    libusb_device_handle* Open(int index = 0) {
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(ctx, &list);
        libusb_device_handle* out = nullptr;
        int seen = 0;
        for (ssize_t i = 0; i < n; ++i) {
            libusb_device_descriptor d;
            if (libusb_get_device_descriptor(list[i], &d) == 0 && d.idVendor == 0x5A2D && d.idProduct == 0x0253 &&
                seen++ == index) {
                if (libusb_open(list[i], &out) != 0) out = nullptr;
                break;
            }
        }
        libusb_free_device_list(list, 1);
        return out;
    }

    void OpenAdapter() {
        h = Open();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(libusb_set_configuration(h, 1), 0);
        ASSERT_EQ(libusb_claim_interface(h, 0), 0);
    }

    void CloseAdapter() {
        if (!h) return;
        libusb_release_interface(h, 0);
        libusb_close(h);
        h = nullptr;
    }

    static Xfer Write(libusb_device_handle* dev, const Bytes& packet, unsigned timeout = 50) {
        Xfer x;
        Bytes copy = packet;
        x.rc = libusb_bulk_transfer(dev, 0x01, copy.data(), int(copy.size()), &x.moved, timeout);
        return x;
    }
    static Xfer Read(libusb_device_handle* dev, uint8_t ep, int length, unsigned timeout) {
        Xfer x;
        x.data.assign(size_t(length > 0 ? length : 1), 0);
        x.rc = libusb_bulk_transfer(dev, ep, x.data.data(), length, &x.moved, timeout);
        x.data.resize(size_t(x.moved));
        return x;
    }
    Xfer Write(const Bytes& packet, unsigned timeout = 50) { return Write(h, packet, timeout); }
    Xfer ReadReply(int length, unsigned timeout = 50) { return Read(h, 0x81, length, timeout); }
    Xfer ReadStream(unsigned timeout = 500) { return Read(h, 0x82, 64, timeout); }

    // Write, then read at most `length` reply bytes.
    Xfer Exchange(const Bytes& packet, int length = 64, unsigned timeout = 50) {
        const Xfer w = Write(packet);
        EXPECT_EQ(w.rc, 0);
        return ReadReply(length, timeout);
    }
};

// Checks the frame and checksum of one stream packet and returns its records.
inline std::vector<Bytes> RecordsOf(const Bytes& p) {
    std::vector<Bytes> out;
    EXPECT_GE(p.size(), 2u);
    if (p.size() < 2) return out;
    EXPECT_EQ(p[0], p.size() - 1) << "length byte";
    EXPECT_EQ(p.back(), PacketChecksum(p.data(), int(p.size()) - 1)) << "checksum";
    // k whole records, no spare bytes except in a full packet of five.
    EXPECT_TRUE((p.size() - 2) % 11 == 0 || p.size() == 64) << p.size();
    for (size_t i = 1; i + 11 <= p.size() - 1; i += 11) out.emplace_back(p.begin() + long(i), p.begin() + long(i) + 11);
    return out;
}

inline uint32_t SeqOf(const Bytes& rec) {
    return uint32_t(rec[1]) | uint32_t(rec[2]) << 8 | uint32_t(rec[3]) << 16 | uint32_t(rec[4]) << 24;
}

inline uint64_t MonoNs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Polls `cond` until it holds or a generous deadline passes.
template <class F>
bool WaitFor(F cond, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

#endif
