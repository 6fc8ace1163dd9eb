/*
 * Control interface of the simulated adapter.
 *
 * The simulator is a shared library named like libusb-1.0 (soname
 * libusb-1.0.so.0) that provides the libusb calls the driver uses and models
 * the USB-to-LIN adapter behind them. A program picks it up by putting its
 * folder first on LD_LIBRARY_PATH; tests link it and drive it through the
 * functions below. All functions are thread-safe; there is one simulated bus
 * per process. All plugged adapters share one adapter model (reply queue,
 * stream, state); tests talk to one at a time.
 *
 * A process that never calls these functions is configured from the
 * environment variable LINSIM_SCENARIO, a list of key=value items separated
 * by ';', for example "traffic=1000;ids=01,10,3C;len=8;mode=any" (see
 * linsim_apply_scenario). It is read once, when the process first calls a
 * libusb function, and only if no linsim_* function was called before.
 *
 * libusb calls provided: libusb_init, libusb_exit, libusb_set_debug,
 * libusb_set_option, libusb_get_version, libusb_error_name, libusb_strerror,
 * libusb_get_device_list, libusb_free_device_list, libusb_ref_device,
 * libusb_unref_device, libusb_get_device_descriptor, libusb_get_bus_number,
 * libusb_get_device_address, libusb_get_device, libusb_open, libusb_close,
 * libusb_set_configuration, libusb_claim_interface, libusb_release_interface,
 * libusb_kernel_driver_active, libusb_detach_kernel_driver,
 * libusb_set_auto_detach_kernel_driver, libusb_clear_halt,
 * libusb_bulk_transfer.
 *
 * libusb_bulk_transfer behaves as libusb's: 0 and *transferred on success,
 * else a negative LIBUSB_ERROR_*: TIMEOUT after the time-out (0 = wait
 * without limit) with *transferred = the bytes moved, OVERFLOW when the
 * waiting reply or packet is longer than the read, NO_DEVICE at once (and
 * for transfers already waiting) once the adapter is unplugged, the handle
 * closed or the simulator reset. Endpoints: 0x01 command packets, 0x81
 * replies, 0x82 stream packets; others give LIBUSB_ERROR_PIPE.
 */
#ifndef LINSIM_H
#define LINSIM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LINSIM_API __attribute__((visibility("default")))

/* Back to the start state: one adapter plugged (bus 1, address 2), no other
 * devices, no faults, no traffic, empty stream and reply queues, empty
 * transfer log (stream logging off), error code 0, bus baud 19200, versions
 * zero, update status 1, no scenario timers. Handles that a previous test
 * left open become invalid (every transfer on them fails with
 * LIBUSB_ERROR_NO_DEVICE; close them as usual) and no longer count in
 * linsim_open_handles / linsim_claimed. */
LINSIM_API void linsim_reset(void);

/* Parses a scenario string as LINSIM_SCENARIO does and applies it on top of
 * the current state (call linsim_reset first for a clean start); returns 0
 * when every item was understood, -1 otherwise (nothing applied).
 * Items "key=value" separated by ';' (spaces around them are ignored):
 *   adapters=N         matching adapters plugged, 0..4
 *   others=VVVV:PPPP,.. non-matching devices (hex ids) before the adapters
 *   traffic=N          generated frames per second (0 = off)
 *   ids=HH,HH,..       identifiers the generator cycles through (hex)
 *   len=N              data length of generated frames, 0..8
 *   flood=0|1          every stream read returns five records at once
 *   mode=any|bus       frames flow whenever an adapter is open (any, the
 *                      default) or only while its bus runs (bus: after
 *                      SET_INIT_CONFIG until STOP_BUS)
 *   baud=N             bus baud rate, reported by GET_BAUD and detection
 *   error_code=N       error code reported by GET_ERR_CODE (0x.. for hex)
 *   versions=HHHHHHHH,HHHHHHHH  the two version words as 4 hex bytes each
 *   update_status=N    status byte of update replies
 *   reply=normal|none|short|wrong|late:MS   reply mode (linsim_set_reply_mode)
 *   fail_open=0|1, fail_config=0|1, fail_claim=0|1, fail_init=0|1
 *   unplug_after_ms=N  the first adapter goes away N ms after it is first
 *                      opened (after this scenario)
 *   replug_after_ms=N  ... and comes back N ms after it went away
 *   upd_refuse=BLOCK   the reply to this update block carries status 0
 *   upd_late=MS | BLOCK:MS  update replies (all, or this block's) arrive MS
 *                      ms after the write
 *                      (BLOCK: prepare, start, data, data:K = the K-th DATA
 *                      block since START, verify, finish; both kinds)
 *   upd_prepare=answer|restart  device software PREPARE is answered (the
 *                      default), or gets no reply and the adapter restarts
 *   upd_restart=MS|off after the device software FINISH the adapter
 *                      restarts, away MS ms (off, the default: no restart;
 *                      a restarting PREPARE is away MS ms, 300 when off)
 *   upd_stay_away=0|1  a restarted adapter never comes back
 * Example: "traffic=1000;ids=01,10,3C;len=8". */
LINSIM_API int linsim_apply_scenario(const char* scenario);

/* ---- Devices on the bus ---- */
/* Number of matching adapters enumerated (0..4), in bus order; the first is
 * bus 1 address 2, the next bus 1 address 3, ... (when first plugged after a
 * reset). An adapter that comes back (linsim_plug, the scenario's replug, a
 * restart) enumerates at a new address, as real hardware does: the next
 * free one after the address given last, from 6 on, 2..127 round. */
LINSIM_API void linsim_set_adapter_count(int count);
/* Adds a non-matching device (bus 1, address 20, 21, ...) before the
 * adapters in enumeration order. It opens, but its transfers fail with
 * LIBUSB_ERROR_IO. */
LINSIM_API void linsim_add_other_device(uint16_t vid, uint16_t pid);
/* Removes the adapter with this index (0 = first) from the bus: it is no
 * longer enumerated and every transfer on an open handle to it fails at once
 * with LIBUSB_ERROR_NO_DEVICE (transfers already waiting end so too).
 * linsim_plug returns it as a new device at a new address (open handles stay
 * dead). The adapter model's state and queues are left as they are. */
LINSIM_API void linsim_unplug(int index);
LINSIM_API void linsim_plug(int index);
/* The USB address the adapter with this index is enumerated at; 0 while it
 * is not on the bus. */
LINSIM_API int linsim_adapter_address(int index);

/* ---- Faults of the set-up calls (stay until reset or cleared with 0) ---- */
LINSIM_API void linsim_fail_open(int on);              /* libusb_open -> LIBUSB_ERROR_ACCESS */
LINSIM_API void linsim_fail_set_configuration(int on); /* -> LIBUSB_ERROR_BUSY */
LINSIM_API void linsim_fail_claim(int on);             /* -> LIBUSB_ERROR_BUSY */
LINSIM_API void linsim_fail_init(int on);              /* libusb_init -> LIBUSB_ERROR_OTHER */

/* ---- Command endpoint 0x01 and reply endpoint 0x81 ----
 * A write to 0x01 carries one packet. The adapter answers a well-formed
 * packet (known code, exact length) with one reply on 0x81:
 *   0x40-0x45, 0xFF  acknowledgement [code, 0x00]
 *   0x46             [0x46, 0x00, error code]
 *   0x47             [0x47, 0x00, bus baud little-endian]
 *   0x48             [0x48, 0x00, version word 1, version word 2]
 *   0x80 / 0x81      [0x88 / 0x89, step echo, status]
 * and nothing to a malformed or partial packet. Replies are read in order,
 * one per read; a reply that nobody reads stays queued for the next read
 * of 0x81, as on the device.
 * Effects: SET_INIT_CONFIG records mode, baud and resistor and starts the
 * bus; SET_PARAM records mode and baud, and with mode 4 (baud detection)
 * puts the baud-report record in the stream (identifier 0xFF, length 4,
 * checksum 0xFF, data 0-3 the bus baud most significant byte first, data
 * 4-7 0xFF); SET_VRES records the resistor; STOP_BUS stops the bus;
 * TRANSMIT in mode 3 (self-send, self-receive) echoes its 11 record bytes
 * into the stream as a one-record packet.
 * Update model, separately per kind: START sets the size and clears the
 * running sum; DATA adds its count bytes (count above 56: status 0); VERIFY
 * answers the status when its value equals the sum of the DATA bytes since
 * START and 0 when not; PREPARE and FINISH answer the status; an unknown
 * step answers 0. */

/* Reply behaviour for the next exchanges (stays until changed). */
enum linsim_reply_mode {
    LINSIM_REPLY_NORMAL = 0, /* the adapter answers every packet at once */
    LINSIM_REPLY_NONE   = 1, /* no reply: reads of 0x81 time out */
    LINSIM_REPLY_SHORT  = 2, /* the reply lacks its last byte */
    LINSIM_REPLY_LATE   = 3, /* the reply arrives param milliseconds after the write */
    LINSIM_REPLY_WRONG  = 4  /* update replies carry the other reply code; query
                                replies and acks are unchanged except the first
                                byte, which is inverted */
};
LINSIM_API void linsim_set_reply_mode(int mode, int param);
/* Every write to 0x01 fails with this (negative) libusb error, moving
 * nothing (LIBUSB_ERROR_TIMEOUT waits the write's time-out first); 0 = writes
 * work again. */
LINSIM_API void linsim_fail_writes(int libusb_error);
/* A write moves at most n bytes (0 = a write that moves nothing); -1 = no
 * limit. A write cut short ends as libusb's does: after its time-out, with
 * LIBUSB_ERROR_TIMEOUT and *transferred = n; the partial packet gets no
 * modelled reply. */
LINSIM_API void linsim_set_write_limit(int n);
/* Queues raw bytes (0..64; 0 = a zero-length reply) that answer the next
 * packet written to 0x01 in place of the modelled reply: each write that
 * moves at least one byte takes the oldest pushed reply, delivered at once
 * whatever the reply mode (the packet still acts on the model). */
LINSIM_API void linsim_push_reply(const uint8_t* bytes, int n);

/* Values the adapter reports. */
LINSIM_API void linsim_set_error_code(uint8_t code);
LINSIM_API void linsim_set_bus_baud(uint32_t baud);          /* reported by GET_BAUD and by detection */
LINSIM_API void linsim_set_versions(const uint8_t v1[4], const uint8_t v2[4]);
/* Status byte of update replies (default 1). */
LINSIM_API void linsim_set_update_status(uint8_t status);
/* Update script (both kinds; reset clears it). A block is a step (1..5; 0
 * none) and, for DATA (3), the k-th DATA block since START (1 = first;
 * 0 = every DATA block).
 * Refuse: the reply to that block carries status 0. */
LINSIM_API void linsim_update_refuse(int step, int data_block);
/* Late: replies to that block (step 0: every update reply) arrive ms after
 * the write; ms -1 = at once again. */
LINSIM_API void linsim_update_late(int step, int data_block, int ms);
/* Restarts of the device software update, as the adapter does them: with
 * prepare_restarts a PREPARE (0x80) gets no reply and the adapter leaves the
 * bus at once; with away_ms >= 0 (or stay_away) the adapter leaves the bus
 * 5 ms after answering a FINISH (0x80). A restarted adapter enumerates again
 * after away_ms (300 when away_ms is -1), as a new device at a new
 * address, or never with stay_away. Its waiting replies and stream packets
 * are lost and its bus stops. */
LINSIM_API void linsim_update_restart(int prepare_restarts, int away_ms, int stay_away);
/* DATA blocks received since START. */
LINSIM_API uint32_t linsim_update_blocks(int firmware);

/* State the adapter was put in by the host. */
LINSIM_API int linsim_work_mode(void);       /* last mode of SET_INIT_CONFIG / SET_PARAM (-1 none) */
LINSIM_API uint32_t linsim_baud(void);       /* last baud of SET_INIT_CONFIG / SET_PARAM */
LINSIM_API int linsim_vres(void);            /* last resistor of SET_INIT_CONFIG / SET_VRES (-1 none) */
LINSIM_API int linsim_bus_running(void);     /* 1 after SET_INIT_CONFIG until STOP_BUS */
/* Update model: 1 when the last VERIFY sum matched the DATA blocks received
 * since START (and the VERIFY was answered with the status), 0 on mismatch,
 * -1 when no VERIFY came since START. Separate for soft (0x80) and firmware
 * (0x81). */
LINSIM_API int linsim_update_verified(int firmware);
LINSIM_API uint32_t linsim_update_bytes(int firmware); /* DATA bytes received since START */

/* ---- Stream endpoint 0x82 ----
 * A read returns one packet [L, records..., checksum] (L = number of bytes
 * after byte 0, checksum = 0xFF XOR the 8-bit sum of bytes 0..L-1; five
 * records fill the 64-byte packet, L = 63, with 7 unused zero bytes): first
 * the queued packets in order, then generated traffic. With nothing to send
 * it waits up to its time-out. */
/* Queues one raw stream packet (0..64 bytes; 0 = a zero-length read),
 * delivered by one read as is. */
LINSIM_API void linsim_push_stream_packet(const uint8_t* bytes, int n);
/* Queues records (11 bytes each) in valid packets of at most five records. */
LINSIM_API void linsim_push_records(const void* records, int count);
/* Queued stream packets not yet read (generated traffic not included). */
LINSIM_API int linsim_stream_pending(void);
/* Traffic generator: frames per second (0 = off), identifiers to cycle
 * through (NULL or 0: identifier 0x01), data length (0..8). Records carry a
 * running 32-bit sequence number in data bytes 0..3 (little-endian; as many
 * of them as the length holds), data bytes 4..7 = identifier + index, and
 * the enhanced LIN checksum, so tests can check order and loss. Records fall
 * due at the rate while an adapter handle is open (the clock starts again,
 * without backlog, at each open) and a read takes up to five due records
 * in one packet. */
LINSIM_API void linsim_set_traffic(int frames_per_second, const uint8_t* ids, int nids, int len);
/* 1: generated frames flow only while the bus runs (SET_INIT_CONFIG until
 * STOP_BUS); 0 (default): whenever an adapter is open. */
LINSIM_API void linsim_set_traffic_needs_bus(int on);
/* Flood: every stream read returns a full five-record packet at once
 * (identifiers and length as set by linsim_set_traffic; sequence goes on). */
LINSIM_API void linsim_set_flood(int on);
/* Records generated (traffic and flood) since reset. */
LINSIM_API uint32_t linsim_records_generated(void);
/* Packet faults for the next n generated or pushed-record packets: a length
 * byte that differs from the packet's length less one, or a wrong checksum. */
LINSIM_API void linsim_corrupt_next_packets(int n, int bad_length_byte /*1 length, 0 checksum*/);

/* ---- Transfer log ----
 * One entry per transfer, appended when the transfer starts (so entries are
 * in the order transfers began) and completed when it returns (end_ns 0
 * while it is still running). A transfer still running when the log is
 * cleared is logged again when it ends. Keeps the first 262144 transfers
 * after a clear or reset. */
typedef struct linsim_transfer {
    uint8_t  endpoint;      /* 0x01, 0x81, 0x82 */
    int      length;        /* length asked for */
    int      result;        /* libusb result code (0 success, <0 error) */
    int      transferred;   /* bytes moved */
    unsigned timeout_ms;
    uint64_t thread;        /* the calling thread (linsim_thread_id) */
    uint64_t start_ns;      /* CLOCK_MONOTONIC at entry */
    uint64_t end_ns;        /* CLOCK_MONOTONIC at return */
    uint8_t  data[64];      /* bytes written (first min(64, length) asked) or read (first min(64, transferred)) */
} linsim_transfer;
/* Logging of 0x82 reads is off by default (the receive thread reads all the
 * time); 0x01 and 0x81 are always logged. A stream read that was already
 * waiting when logging was turned on is logged when it ends (so every packet
 * delivered after this call is in the log). */
LINSIM_API void linsim_log_stream(int on);
LINSIM_API int linsim_transfer_count(void);
/* Copies entry index; 0 done, -1 no such entry. */
LINSIM_API int linsim_get_transfer(int index, linsim_transfer* out);
LINSIM_API void linsim_clear_log(void);
/* Id of the calling thread as the log records it: threads are numbered from
 * 1 in the order they first use the simulator, and an id is never reused
 * (unlike pthread_self(), whose values come back once a thread is joined). */
LINSIM_API uint64_t linsim_thread_id(void);

/* ---- Handles ---- */
LINSIM_API int linsim_open_handles(void);    /* handles opened and not closed (since reset) */
/* Interfaces claimed and not released (since reset); a close without a
 * release frees the interface for others but still counts here, so tests
 * see a missing release. */
LINSIM_API int linsim_claimed(void);
LINSIM_API int linsim_configuration(void);   /* last configuration set (-1 none) */
/* Open handles to the adapter with this index that still work. */
LINSIM_API int linsim_adapter_handles(int index);

#ifdef __cplusplus
}
#endif

#endif /* LINSIM_H */
