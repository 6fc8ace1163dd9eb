// Stream packets on endpoint 0x82: format, generated traffic, echoes, faults.
#include <mutex>

#include "sim_fixture.h"

namespace {

using StreamTest = SimTest;

// An 11-byte record: id, eight data bytes fill..fill+7, byte 9 set to 0x55 ^ id and the length in
// byte 10.
Bytes Record(uint8_t id, uint8_t fill, uint8_t len) {
    Bytes r(11, 0);
    r[0] = id;
    for (int i = 0; i < 8; ++i) r[size_t(1 + i)] = uint8_t(fill + i);
    r[9] = uint8_t(0x55 ^ id);
    r[10] = len;
    return r;
}

TEST_F(StreamTest, KnownPacketChecksum) {
    // 0C 01 11 22 33 44 55 66 77 88 D7 08 AF carries one record.
    const Bytes rec = {0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xD7, 0x08};
    // The length byte 0x0C is 11 record bytes plus the checksum, which is 0xFF ^ the low byte of
    // the sum of the first 12 bytes: they add to 848, low byte 0x50, and 0xFF ^ 0x50 = 0xAF.
    linsim_push_records(rec.data(), 1);
    OpenAdapter();
    const Xfer x = ReadStream();
    ASSERT_EQ(x.rc, 0);
    EXPECT_EQ(x.data, (Bytes{0x0C, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xD7, 0x08, 0xAF}));
}

TEST_F(StreamTest, PushedRecordsArePackedFiveToAPacketInOrder) {
    OpenAdapter();
    Bytes all;
    for (int i = 0; i < 12; ++i) {
        const Bytes r = Record(uint8_t(i), uint8_t(i * 16), 8);
        all.insert(all.end(), r.begin(), r.end());
    }
    // Twelve records make three packets, two full ones of five and one of two, so pending counts
    // packets, not records.
    linsim_push_records(all.data(), 12);
    EXPECT_EQ(linsim_stream_pending(), 3);
    // A full packet is 64 bytes though five records fill only 57; two records take 2 * 11 + 2 =
    // 24.
    const size_t sizes[] = {64, 64, 24};
    Bytes got;
    for (size_t n : sizes) {
        const Xfer x = ReadStream();
        ASSERT_EQ(x.rc, 0);
        EXPECT_EQ(x.data.size(), n);
        for (const Bytes& r : RecordsOf(x.data)) got.insert(got.end(), r.begin(), r.end());
    }
    EXPECT_EQ(got, all);
    EXPECT_EQ(linsim_stream_pending(), 0);
    // Nothing is left, so a 5 ms read times out.
    EXPECT_EQ(ReadStream(5).rc, LIBUSB_ERROR_TIMEOUT);
}

TEST_F(StreamTest, RawPacketsComeAsTheyAreAndOverflowShortReads) {
    OpenAdapter();
    const uint8_t raw[] = {0x05, 1, 2, 3};
    // Raw packets skip framing: length byte 0x05 does not match the four bytes, and they still
    // come through unchanged.
    linsim_push_stream_packet(raw, 4);
    linsim_push_stream_packet(raw, 4);
    EXPECT_EQ(ReadStream().data, Bytes(raw, raw + 4));
    // The second copy, four bytes, overflows a two-byte read after moving two.
    const Xfer x = Read(h, 0x82, 2, 50);
    EXPECT_EQ(x.rc, LIBUSB_ERROR_OVERFLOW);
    EXPECT_EQ(x.moved, 2);
}

TEST_F(StreamTest, CorruptedPackets) {
    OpenAdapter();
    const Bytes rec = Record(0x10, 0, 8);
    for (int bad_length = 0; bad_length < 2; ++bad_length) {
        SCOPED_TRACE(bad_length);
        // bad_length 0 spoils the checksum and keeps length 12; bad_length 1 changes the length
        // byte and leaves the record.
        linsim_corrupt_next_packets(1, bad_length);
        linsim_push_records(rec.data(), 1);
        // Two single-record pushes give two packets, only the first corrupted.
        linsim_push_records(rec.data(), 1);
        const Bytes bad = ReadStream().data;
        ASSERT_EQ(bad.size(), 13u);
        if (bad_length) {
            EXPECT_NE(bad[0], 12);
            EXPECT_EQ(Bytes(bad.begin() + 1, bad.end() - 1), Bytes(rec.begin(), rec.end()));
        } else {
            EXPECT_EQ(bad[0], 12);
            EXPECT_NE(bad[12], PacketChecksum(bad.data(), 12));
        }
        EXPECT_EQ(RecordsOf(ReadStream().data).size(), 1u) << "only the next packet is spoiled";
    }
}

TEST_F(StreamTest, GeneratedTrafficHasValidPacketsAndRunningSequence) {
    const uint8_t ids[] = {0x01, 0x10, 0x3C};
    linsim_set_traffic(2000, ids, 3, 8);
    OpenAdapter();
    uint32_t next = 0;
    bool first = true;
    while (next < 40) {
        const Xfer x = ReadStream();
        ASSERT_EQ(x.rc, 0);
        ASSERT_LE(x.data.size(), 64u);
        for (const Bytes& r : RecordsOf(x.data)) {
            const uint32_t seq = SeqOf(r);
            // The stream may already be past sequence 0 at the first read, so the first record
            // sets the start.
            if (first) next = seq, first = false;
            ASSERT_EQ(seq, next) << "records in order, none lost";
            // Ids are used in turn by sequence number: sequence 4 gets ids[1], 0x10.
            EXPECT_EQ(r[0], ids[seq % 3]);
            EXPECT_EQ(r[10], 8);
            ++next;
        }
    }
    // Generation can run ahead of what was read, hence at least rather than equal.
    EXPECT_GE(linsim_records_generated(), next);
}

TEST_F(StreamTest, GeneratedRecordsKeepTheirLengthAndTheSequence) {
    for (int len : {0, 2, 5}) {
        SCOPED_TRACE(len);
        // A fresh reset for each length restarts the sequence at 0.
        linsim_reset();
        const uint8_t id = 0x22;
        linsim_set_traffic(5000, &id, 1, len);
        OpenAdapter();
        for (uint32_t expect = 0; expect < 10;) {
            const Xfer x = ReadStream();
            ASSERT_EQ(x.rc, 0);
            for (const Bytes& r : RecordsOf(x.data)) {
                EXPECT_EQ(r[10], len);
                for (int i = 0; i < 8; ++i) {
                    // Data bytes at or beyond len are 0; below it, bytes 0..3 hold the sequence
                    // little-endian and bytes 4..7 hold id + i. With len 5 and sequence 1: 01 00
                    // 00 00 26 00 00 00.
                    const uint8_t want = i >= len ? 0 : i < 4 ? uint8_t(expect >> (8 * i)) : uint8_t(id + i);
                    EXPECT_EQ(r[size_t(1 + i)], want) << i;
                }
                ++expect;
            }
        }
        CloseAdapter();
    }
}

TEST_F(StreamTest, TrafficFlowsOnlyWhileAnAdapterIsOpen) {
    const uint8_t id = 0x01;
    linsim_set_traffic(100, &id, 1, 8);
    // The 60 ms wait would leave several records due had traffic run before the open.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    // No backlog from the time before the open: the first record falls due
    // 10 ms after the open.
    const uint64_t t0 = MonoNs();
    OpenAdapter();
    const Xfer x = ReadStream();
    ASSERT_EQ(x.rc, 0);
    // The first record arrives at least 10 ms after the open and carries sequence 0, so nothing
    // was generated while closed.
    EXPECT_GE(MonoNs() - t0, 10000000u);
    EXPECT_EQ(SeqOf(RecordsOf(x.data).at(0)), 0u);
    // A higher rate keeps the gate checks below from waiting on slow traffic.
    linsim_set_traffic(10000, &id, 1, 8);

    // With the bus gate on, frames wait for SET_INIT_CONFIG.
    linsim_set_traffic_needs_bus(1);
    const uint32_t before = linsim_records_generated();
    // With the gate on and the bus stopped nothing is generated: the count holds across a 20 ms
    // read.
    EXPECT_EQ(ReadStream(20).rc, LIBUSB_ERROR_TIMEOUT);
    EXPECT_EQ(linsim_records_generated(), before);
    // 0x41 starts the bus and traffic resumes; 0x45 below stops it again.
    Exchange({0x41, 0x00, 0x00, 0x00, 0x4B, 0x00, 0x00, 0x00});
    EXPECT_EQ(ReadStream().rc, 0);
    Exchange({0x45});
    while (linsim_stream_pending() > 0) ReadStream();
    // After draining what was already queued, the count stays fixed.
    const uint32_t stopped = linsim_records_generated();
    EXPECT_EQ(ReadStream(20).rc, LIBUSB_ERROR_TIMEOUT);
    EXPECT_EQ(linsim_records_generated(), stopped);
}

TEST_F(StreamTest, FloodFillsEveryRead) {
    const uint8_t ids[] = {0x05, 0x06};
    // Rate 0 with flood on: records are made only as reads take them, five per read.
    linsim_set_traffic(0, ids, 2, 8);
    linsim_set_flood(1);
    OpenAdapter();
    uint32_t expect = 0;
    for (int i = 0; i < 50; ++i) {
        const Xfer x = ReadStream(0);
        ASSERT_EQ(x.rc, 0);
        ASSERT_EQ(x.data.size(), 64u);
        const auto recs = RecordsOf(x.data);
        ASSERT_EQ(recs.size(), 5u);
        for (const Bytes& r : recs) {
            EXPECT_EQ(SeqOf(r), expect);
            EXPECT_EQ(r[0], ids[expect % 2]);
            ++expect;
        }
    }
    // 50 reads of five records give exactly 250, so flood makes nothing ahead of demand.
    EXPECT_EQ(linsim_records_generated(), 250u);
    linsim_set_flood(0);
    // Without flood and at rate 0 nothing arrives.
    EXPECT_EQ(ReadStream(10).rc, LIBUSB_ERROR_TIMEOUT);
}

TEST_F(StreamTest, BaudDetectionPutsTheReportRecordInTheStream) {
    // The second value has four distinct bytes, so a wrong byte order shows.
    for (uint32_t baud : {19200u, 0x01020304u}) {
        SCOPED_TRACE(baud);
        linsim_reset();
        linsim_set_bus_baud(baud);
        OpenAdapter();
        // Mode 4 in 0x42 answers as usual and queues one report record.
        EXPECT_EQ(Exchange({0x42, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}).data, (Bytes{0x42, 0x00}));
        EXPECT_EQ(linsim_work_mode(), 4);
        const Xfer x = ReadStream();
        ASSERT_EQ(x.rc, 0);
        const auto recs = RecordsOf(x.data);
        ASSERT_EQ(recs.size(), 1u);
        // The report holds the baud big-endian in bytes 1..4, unlike the little-endian 0x47 reply:
        // 19200 gives 00 00 4B 00. The other bytes are 0xFF and the length byte is 4.
        const Bytes want = {0xFF,
                            uint8_t(baud >> 24), uint8_t(baud >> 16), uint8_t(baud >> 8), uint8_t(baud),
                            0xFF, 0xFF, 0xFF, 0xFF,
                            0xFF, 0x04};
        EXPECT_EQ(recs[0], want);
        CloseAdapter();
    }
    // Other modes of SET_PARAM put nothing in the stream.
    OpenAdapter();
    // Mode 1 through 0x42 queues nothing.
    Exchange({0x42, 0x00, 0x01, 0x00, 0x4B, 0x00, 0x00});
    EXPECT_EQ(linsim_stream_pending(), 0);
}

TEST_F(StreamTest, LoopbackModeEchoesTransmittedFrames) {
    OpenAdapter();
    const Bytes rec = Record(0x2A, 0x30, 6);
    // Command 0x44 carries one 11-byte record after its two header bytes.
    Bytes tx = {0x44, 0x00};
    tx.insert(tx.end(), rec.begin(), rec.end());
    // Not in master mode...
    Exchange({0x41, 0x00, 0x01, 0x00, 0x4B, 0x00, 0x00, 0x00});
    EXPECT_EQ(Exchange(tx).data, (Bytes{0x44, 0x00}));
    EXPECT_EQ(linsim_stream_pending(), 0);
    // ...but in self-send, self-receive mode.
    Exchange({0x41, 0x00, 0x03, 0x00, 0x4B, 0x00, 0x00, 0x00});
    // Mode 3 of 0x41 echoes the sent record into the stream unchanged; mode 1 answered the same
    // packet with no echo.
    EXPECT_EQ(Exchange(tx).data, (Bytes{0x44, 0x00}));
    const Xfer x = ReadStream();
    ASSERT_EQ(x.rc, 0);
    const auto recs = RecordsOf(x.data);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0], rec);
}

// Exchanges on several threads (each pair under one lock, as a driver does)
// while another thread reads a flood and the test changes the simulator.
TEST_F(StreamTest, ConcurrentExchangesAndStream) {
    linsim_set_flood(1);
    OpenAdapter();
    std::mutex io;
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        uint32_t expect = 0;
        while (!stop) {
            const Xfer x = Read(h, 0x82, 64, 500);
            // Failed reads are skipped; a sequence gap within or across packets counts as bad.
            if (x.rc != 0) continue;
            for (const Bytes& r : RecordsOf(x.data))
                if (SeqOf(r) != expect++) ++bad;
        }
    });
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // The lock keeps each write and its reply read together, so the reply must start
                // with the code just sent.
                std::lock_guard<std::mutex> lk(io);
                // Each thread rotates over queries 0x46, 0x47 and 0x48, offset by t.
                const uint8_t code = uint8_t(0x46 + (i + t) % 3);
                const Xfer w = Write(h, {code, 0x00});
                const Xfer r = Read(h, 0x81, 64, 50);
                if (w.rc != 0 || r.rc != 0 || r.data.empty() || r.data[0] != code) ++bad;
            }
        });
    for (int i = 0; i < 100; ++i) {
        // Meanwhile the main thread changes the bus baud and reads the log count.
        linsim_set_bus_baud(9600 + uint32_t(i));
        (void)linsim_transfer_count();
    }
    for (auto& s : senders) s.join();
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    // Only the senders' writes and reply reads are logged, 3 * 200 * 2 = 1200; the reader's stream
    // reads are not.
    EXPECT_EQ(linsim_transfer_count(), 3 * 200 * 2);
}

}  // namespace
