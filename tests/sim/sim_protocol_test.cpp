// Command, query and update exchanges on endpoints 0x01 and 0x81.
#include "sim_fixture.h"

namespace {

using ProtocolTest = SimTest;

// Builds a 63-byte update packet: code, step, the 32-bit value little-endian in bytes 2..5,
// data.size() in byte 6 and at most 56 data bytes from byte 7, which fills the packet exactly (7 +
// 56 = 63). Value 100, for example, puts 0x64 in byte 2 and zero in bytes 3..5.
Bytes Update(uint8_t code, uint8_t step, uint32_t value, const Bytes& data = {}) {
    Bytes p(63, 0);
    p[0] = code;
    p[1] = step;
    for (int i = 0; i < 4; ++i) p[size_t(2 + i)] = uint8_t(value >> (8 * i));
    p[6] = uint8_t(data.size());
    for (size_t i = 0; i < data.size() && i < 56; ++i) p[7 + i] = data[i];
    return p;
}

TEST_F(ProtocolTest, EveryWellFormedPacketGetsItsReply) {
    linsim_set_error_code(0x5C);
    // Query 0x47 answers with this value little-endian after its two header bytes, so 0x0004B000
    // shows up as 00 B0 04 00 in the expected reply below.
    linsim_set_bus_baud(0x0004B000);
    const uint8_t v1[4] = {1, 2, 3, 4}, v2[4] = {5, 6, 7, 8};
    // Query 0x48 answers with the four bytes of v1 followed by the four of v2.
    linsim_set_versions(v1, v2);
    OpenAdapter();
    struct Case {
        Bytes packet;
        Bytes reply;
    };
    const Case cases[] = {
        {{0x40}, {0x40, 0x00}},
        {{0x41, 0x00, 0x00, 0x00, 0x4B, 0x00, 0x00, 0x01}, {0x41, 0x00}},
        {{0x42, 0x00, 0x01, 0x80, 0x25, 0x00, 0x00}, {0x42, 0x00}},
        {{0x43, 0x00, 0x05}, {0x43, 0x00}},
        {{0x44, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {0x44, 0x00}},
        {{0x45}, {0x45, 0x00}},
        {{0xFF}, {0xFF, 0x00}},
        {{0x46, 0x00}, {0x46, 0x00, 0x5C}},
        {{0x47, 0x00}, {0x47, 0x00, 0x00, 0xB0, 0x04, 0x00}},
        {{0x48, 0x00}, {0x48, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}},
        {Update(0x80, 1, 0), {0x88, 0x01, 0x01}},
        {Update(0x81, 5, 0), {0x89, 0x05, 0x01}},
    };
    // Each packet is written and its reply read before the next, so a reply can only belong to the
    // packet just sent; SCOPED_TRACE names the failing packet.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.packet));
        const Xfer w = Write(c.packet);
        EXPECT_EQ(w.rc, 0);
        // The write must take the whole packet, not just produce the right reply.
        EXPECT_EQ(w.moved, int(c.packet.size()));
        const Xfer r = ReadReply(64);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.data, c.reply);
    }
}

TEST_F(ProtocolTest, CommandsChangeTheAdapterState) {
    OpenAdapter();
    // Before any command the work mode reads -1 and the bus is stopped.
    EXPECT_EQ(linsim_work_mode(), -1);
    EXPECT_EQ(linsim_bus_running(), 0);
    // Bytes 2, 3..6 and 7 of command 0x41 carry the mode, the baud little-endian and vres: 00 4B
    // 00 00 is 0x4B00 = 19200. The command also starts the bus.
    Exchange({0x41, 0x00, 0x02, 0x00, 0x4B, 0x00, 0x00, 0x03});
    EXPECT_EQ(linsim_work_mode(), 2);
    EXPECT_EQ(linsim_baud(), 19200u);
    EXPECT_EQ(linsim_vres(), 3);
    EXPECT_EQ(linsim_bus_running(), 1);
    // Command 0x42 sets mode and baud without touching vres: 60 09 00 00 is 0x0960 = 2400.
    Exchange({0x42, 0x00, 0x01, 0x60, 0x09, 0x00, 0x00});
    EXPECT_EQ(linsim_work_mode(), 1);
    EXPECT_EQ(linsim_baud(), 2400u);
    Exchange({0x43, 0x00, 0x05});
    EXPECT_EQ(linsim_vres(), 5);
    // 0x45 stops the bus that 0x41 started.
    Exchange({0x45});
    EXPECT_EQ(linsim_bus_running(), 0);
}

TEST_F(ProtocolTest, MalformedPacketsGetNoReply) {
    OpenAdapter();
    const Bytes bad[] = {
        {0x40, 0x00},        // too long
        {0x41, 0x00, 0x00},  // too short
        {0x46},              // query without its second byte
        {0x12, 0x00},        // unknown code
        Bytes(62, 0x80),     // update packet one byte short
    };
    for (const Bytes& p : bad) {
        SCOPED_TRACE(testing::PrintToString(p));
        // The write itself succeeds; only the 10 ms reply read timing out shows that nothing was
        // queued.
        EXPECT_EQ(Write(p).rc, 0);
        EXPECT_EQ(ReadReply(64, 10).rc, LIBUSB_ERROR_TIMEOUT);
    }
    // Work mode still -1 shows the too-short 0x41 packet was not acted on either.
    EXPECT_EQ(linsim_work_mode(), -1);
}

TEST_F(ProtocolTest, ReplyLongerThanTheReadOverflows) {
    OpenAdapter();
    // The reply to 0x47 is six bytes; a two-byte read moves the first two and reports overflow.
    const Xfer r = Exchange({0x47, 0x00}, 2);
    EXPECT_EQ(r.rc, LIBUSB_ERROR_OVERFLOW);
    EXPECT_EQ(r.moved, 2);
}

TEST_F(ProtocolTest, ReplyModes) {
    OpenAdapter();
    // Short mode drops the last byte of each reply: the six-byte 0x47 reply loses its final 0x00
    // and the 0x40 reply keeps only its code.
    linsim_set_reply_mode(LINSIM_REPLY_SHORT, 0);
    EXPECT_EQ(Exchange({0x47, 0x00}).data, (Bytes{0x47, 0x00, 0x00, 0x4B, 0x00}));
    EXPECT_EQ(Exchange({0x40}).data, (Bytes{0x40}));

    linsim_set_reply_mode(LINSIM_REPLY_WRONG, 0);
    // Wrong mode changes a query's code byte (0xB9 here equals 0x46 ^ 0xFF) and swaps the update
    // reply codes, 0x81 getting 0x88 and 0x80 getting 0x89.
    EXPECT_EQ(Exchange({0x46, 0x00}).data, (Bytes{0xB9, 0x00, 0x00}));
    EXPECT_EQ(Exchange(Update(0x81, 2, 100)).data, (Bytes{0x88, 0x02, 0x01}));
    EXPECT_EQ(Exchange(Update(0x80, 2, 100)).data, (Bytes{0x89, 0x02, 0x01}));

    linsim_set_reply_mode(LINSIM_REPLY_NONE, 0);
    // With no replies even a short read times out.
    EXPECT_EQ(Exchange({0x40}, 2, 10).rc, LIBUSB_ERROR_TIMEOUT);

    // A late reply misses a short read and is there for the next one.
    linsim_set_reply_mode(LINSIM_REPLY_LATE, 300);
    const uint64_t t0 = MonoNs();
    // The 5 ms read gives up long before the 300 ms delay; the following read with time-out 0 has
    // no limit, so it blocks until the late reply is queued, and the elapsed time since t0 proves
    // the delay was kept.
    EXPECT_EQ(Exchange({0x45}, 2, 5).rc, LIBUSB_ERROR_TIMEOUT);
    const Xfer late = ReadReply(2, 0);
    EXPECT_EQ(late.rc, 0);
    EXPECT_EQ(late.data, (Bytes{0x45, 0x00}));
    EXPECT_GE(MonoNs() - t0, 300000000u);

    linsim_set_reply_mode(LINSIM_REPLY_NORMAL, 0);
    // Back in normal mode the model answers at once again.
    EXPECT_EQ(Exchange({0x40}).data, (Bytes{0x40, 0x00}));
}

TEST_F(ProtocolTest, PushedRepliesAnswerTheNextPackets) {
    OpenAdapter();
    const uint8_t a[] = {0x89, 0x03, 0x01};
    const uint8_t b[] = {0x47, 0x00, 0x80};
    // Pushed replies answer the next packets in order, one each, in place of the model's own
    // replies; a zero-length one makes the read succeed with nothing moved.
    linsim_push_reply(a, 3);
    linsim_push_reply(b, 3);
    linsim_push_reply(nullptr, 0);
    EXPECT_EQ(Exchange(Update(0x81, 2, 10)).data, Bytes(a, a + 3));
    EXPECT_EQ(Exchange({0x47, 0x00}).data, Bytes(b, b + 3));
    const Xfer zero = Exchange({0x40});
    EXPECT_EQ(zero.rc, 0);
    EXPECT_EQ(zero.moved, 0);
    // The packets still acted on the model, and nothing stale is left.
    EXPECT_EQ(ReadReply(64, 5).rc, LIBUSB_ERROR_TIMEOUT);
    // Once the pushed replies are used up the query gets the model's answer again, with error code
    // 0.
    EXPECT_EQ(Exchange({0x46, 0x00}).data, (Bytes{0x46, 0x00, 0x00}));
}

TEST_F(ProtocolTest, WriteFaults) {
    OpenAdapter();
    // With a forced error the write fails with that code and moves nothing.
    linsim_fail_writes(LIBUSB_ERROR_PIPE);
    Xfer w = Write({0x40});
    EXPECT_EQ(w.rc, LIBUSB_ERROR_PIPE);
    EXPECT_EQ(w.moved, 0);
    // A forced time-out is not returned at once: the write waits out its own 20 ms first, as the
    // elapsed time shows.
    linsim_fail_writes(LIBUSB_ERROR_TIMEOUT);
    uint64_t t0 = MonoNs();
    EXPECT_EQ(Write({0x40}, 20).rc, LIBUSB_ERROR_TIMEOUT);
    EXPECT_GE(MonoNs() - t0, 20000000u);
    // 0 turns forced failures off; the empty reply queue then shows the failed writes never
    // reached the model.
    linsim_fail_writes(0);
    EXPECT_EQ(ReadReply(64, 5).rc, LIBUSB_ERROR_TIMEOUT) << "failed writes reach nothing";

    // A short write moves part of the packet, times out, and the adapter
    // ignores the partial packet.
    for (int limit : {3, 0}) {
        SCOPED_TRACE(limit);
        // The limit caps the bytes a write moves; limit 0 moves nothing, and either way the write
        // waits its full 20 ms before timing out.
        linsim_set_write_limit(limit);
        t0 = MonoNs();
        w = Write({0x41, 0x00, 0x00, 0x00, 0x4B, 0x00, 0x00, 0x01}, 20);
        EXPECT_EQ(w.rc, LIBUSB_ERROR_TIMEOUT);
        EXPECT_EQ(w.moved, limit);
        EXPECT_GE(MonoNs() - t0, 20000000u);
        EXPECT_EQ(ReadReply(64, 5).rc, LIBUSB_ERROR_TIMEOUT);
    }
    // The bus is still stopped, so neither partial 0x41 packet was applied.
    EXPECT_EQ(linsim_bus_running(), 0);
    // -1 removes the write limit.
    linsim_set_write_limit(-1);
    EXPECT_EQ(Exchange({0x40}).data, (Bytes{0x40, 0x00}));
}

TEST_F(ProtocolTest, UpdateVerifyChecksTheSumOfTheDataBlocks) {
    OpenAdapter();
    // An image of 100 bytes in two blocks, for each kind.
    Bytes image(100);
    uint32_t sum = 0;
    // Each byte is i*7+200 cut to 8 bits (byte 0 is 200, byte 8 wraps to 0), and sum adds the cut
    // bytes in 32 bits, the value step 4 must carry.
    for (size_t i = 0; i < image.size(); ++i) sum += image[i] = uint8_t(i * 7 + 200);
    for (uint8_t code : {uint8_t(0x80), uint8_t(0x81)}) {
        SCOPED_TRACE(int(code));
        const int fw = code == 0x81;
        const uint8_t rsp = fw ? 0x89 : 0x88;
        // -1 means no step 4 check has run for that kind yet.
        EXPECT_EQ(linsim_update_verified(fw), -1);
        EXPECT_EQ(Exchange(Update(code, 1, 0)).data, (Bytes{rsp, 1, 1}));
        EXPECT_EQ(Exchange(Update(code, 2, 100)).data, (Bytes{rsp, 2, 1}));
        // Two data blocks of 56 and 44 bytes; the value field holds each block's offset in the
        // image, 0 and then 56.
        EXPECT_EQ(Exchange(Update(code, 3, 0, Bytes(image.begin(), image.begin() + 56))).data, (Bytes{rsp, 3, 1}));
        EXPECT_EQ(Exchange(Update(code, 3, 56, Bytes(image.begin() + 56, image.end()))).data, (Bytes{rsp, 3, 1}));
        EXPECT_EQ(linsim_update_bytes(fw), 100u);
        // A value one off the sum answers status 0 and records the failed check as 0; the right
        // sum then gives 1.
        EXPECT_EQ(Exchange(Update(code, 4, sum + 1)).data, (Bytes{rsp, 4, 0}));
        EXPECT_EQ(linsim_update_verified(fw), 0);
        EXPECT_EQ(Exchange(Update(code, 4, sum)).data, (Bytes{rsp, 4, 1}));
        EXPECT_EQ(linsim_update_verified(fw), 1);
        EXPECT_EQ(Exchange(Update(code, 5, 0)).data, (Bytes{rsp, 5, 1}));
    }
    // A new START forgets the blocks; the kinds are separate.
    Exchange(Update(0x80, 2, 10));
    // The START on 0x80 cleared its byte count and check result, while 0x81 keeps its verified 1.
    EXPECT_EQ(linsim_update_bytes(0), 0u);
    EXPECT_EQ(linsim_update_verified(0), -1);
    EXPECT_EQ(linsim_update_verified(1), 1);
    EXPECT_EQ(Exchange(Update(0x80, 4, 0)).data, (Bytes{0x88, 4, 1})) << "empty image sums to 0";

    // The set status replaces the usual 1 in the step 1 reply; step 9 is answered with 0
    // regardless.
    linsim_set_update_status(0x07);
    EXPECT_EQ(Exchange(Update(0x81, 1, 0)).data, (Bytes{0x89, 1, 0x07}));
    EXPECT_EQ(Exchange(Update(0x81, 9, 0)).data, (Bytes{0x89, 9, 0x00})) << "unknown step";
}

TEST_F(ProtocolTest, TransferLogRecordsExchangesInOrder) {
    OpenAdapter();
    linsim_clear_log();
    // Reads at most three bytes, so the logged reply read has length 3.
    Exchange({0x46, 0x00}, 3);
    // A stream read with 1 ms time-out; by default it leaves no log entry.
    ReadStream(1);
    // A reply read on another thread, which times out after 7 ms with nothing queued and is logged
    // with that thread's id.
    std::thread other([&] { ReadReply(2, 7); });
    other.join();
    ASSERT_EQ(linsim_transfer_count(), 3) << "stream reads are not logged by default";
    linsim_transfer t[3];
    for (int i = 0; i < 3; ++i) ASSERT_EQ(linsim_get_transfer(i, &t[i]), 0);
    // An index past the last entry returns -1.
    EXPECT_EQ(linsim_get_transfer(3, &t[0]), -1);
    EXPECT_EQ(t[0].endpoint, 0x01);
    EXPECT_EQ(t[0].length, 2);
    EXPECT_EQ(t[0].result, 0);
    EXPECT_EQ(t[0].transferred, 2);
    EXPECT_EQ(t[0].timeout_ms, 50u);
    EXPECT_EQ(t[0].data[0], 0x46);
    EXPECT_EQ(t[1].endpoint, 0x81);
    EXPECT_EQ(t[1].length, 3);
    EXPECT_EQ(t[1].transferred, 3);
    EXPECT_EQ(t[1].data[0], 0x46);
    EXPECT_EQ(t[0].thread, linsim_thread_id());
    EXPECT_EQ(t[1].thread, linsim_thread_id());
    EXPECT_EQ(t[2].result, LIBUSB_ERROR_TIMEOUT);
    EXPECT_EQ(t[2].timeout_ms, 7u);
    EXPECT_NE(t[2].thread, t[0].thread);
    for (const auto& e : t) EXPECT_LE(e.start_ns, e.end_ns);
    // The reply read starts only after the write has ended, since Exchange runs them in turn.
    EXPECT_LE(t[0].end_ns, t[1].start_ns);

    // With stream logging on, the same stream read adds one entry.
    linsim_log_stream(1);
    ReadStream(1);
    EXPECT_EQ(linsim_transfer_count(), 4);
    linsim_clear_log();
    EXPECT_EQ(linsim_transfer_count(), 0);
}

TEST_F(ProtocolTest, LogEntryOfAWaitingReadIsInPlaceBeforeItEnds) {
    OpenAdapter();
    linsim_clear_log();
    Xfer r;
    // Time-out 0 waits without limit, so the read stays under way until the write below queues a
    // reply.
    std::thread reader([&] { r = ReadReply(2, 0); });
    // The entry is added when the read starts, before any reply exists; its end_ns stays 0 until
    // it ends.
    ASSERT_TRUE(WaitFor([] { return linsim_transfer_count() == 1; }));
    linsim_transfer t;
    ASSERT_EQ(linsim_get_transfer(0, &t), 0);
    EXPECT_EQ(t.endpoint, 0x81);
    EXPECT_EQ(t.end_ns, 0u);
    Write({0x40});
    reader.join();
    EXPECT_EQ(r.data, (Bytes{0x40, 0x00}));
    // Entry 0 is completed in place rather than appended again; the write, logged later, is entry
    // 1.
    ASSERT_EQ(linsim_get_transfer(0, &t), 0);
    EXPECT_EQ(t.transferred, 2);
    EXPECT_GT(t.end_ns, 0u);
    ASSERT_EQ(linsim_transfer_count(), 2);
    ASSERT_EQ(linsim_get_transfer(1, &t), 0);
    EXPECT_EQ(t.endpoint, 0x01);
}

// Transfers that end after the test cleared the log or turned stream logging
// on are in the log, even when they began before.
TEST_F(ProtocolTest, TransfersUnderWayAtAClearAreLoggedWhenTheyEnd) {
    OpenAdapter();
    for (uint8_t ep : {uint8_t(0x81), uint8_t(0x82)}) {
        SCOPED_TRACE(int(ep));
        linsim_log_stream(0);
        linsim_clear_log();
        Xfer r;
        // With time-out 0 the read blocks until a reply or stream packet arrives below.
        std::thread reader([&] { r = Read(h, ep, 64, 0); });
        if (ep == 0x81) {
            EXPECT_TRUE(WaitFor([] { return linsim_transfer_count() == 1; }));
            // Clearing while the reply read waits removes its start entry, so the count is 0 right
            // after.
            linsim_clear_log();
        } else {
            // Unlogged stream reads leave no trace; give the read time to start.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Stream logging is switched on only after the stream read began.
            linsim_log_stream(1);
        }
        EXPECT_EQ(linsim_transfer_count(), 0);
        if (ep == 0x81) {
            Write({0x40});
        } else {
            const uint8_t pkt[] = {0x01, 0xFE};
            // This raw packet ends the waiting stream read.
            linsim_push_stream_packet(pkt, 2);
        }
        reader.join();
        ASSERT_EQ(r.rc, 0);
        const Bytes want = ep == 0x81 ? Bytes{0x40, 0x00} : Bytes{0x01, 0xFE};
        bool found = false;
        // In the 0x81 case the write is logged too, so the log is searched for an entry matching
        // endpoint, result and data rather than read at a fixed index.
        for (int i = 0; i < linsim_transfer_count(); ++i) {
            linsim_transfer t;
            ASSERT_EQ(linsim_get_transfer(i, &t), 0);
            if (t.endpoint == ep && t.result == 0 && Bytes(t.data, t.data + t.transferred) == want) found = true;
        }
        EXPECT_TRUE(found);
    }
}

TEST_F(ProtocolTest, ThreadIdsAreNeverReused) {
    uint64_t first = 0, second = 0;
    // The two threads run one after the other, so the system may reuse a thread; the simulator's
    // ids still differ and are never 0.
    std::thread([&] { first = linsim_thread_id(); }).join();
    std::thread([&] { second = linsim_thread_id(); }).join();
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    EXPECT_NE(first, linsim_thread_id());
}

}  // namespace
