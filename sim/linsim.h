/*
 * Control interface of the simulated adapter.
 *
 * The simulator is a shared library named like libusb-1.0 (soname
 * libusb-1.0.so.0) that provides the libusb calls the driver uses and models
 * the USB-to-LIN adapter behind them. A program picks it up by putting its
 * folder first on LD_LIBRARY_PATH; tests link it and drive it through the
 * functions below. All functions are thread-safe.
 *
 * A process that never calls these functions is configured from the
 * environment variable LINSIM_SCENARIO, a list of key=value items separated
 * by ';', for example "traffic=1000;ids=01,10,3C;len=8;mode=any" (see
 * linsim_apply_scenario).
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
 * transfer log, error code 0, bus baud 19200, versions zero. Handles that a
 * previous test left open become invalid (every transfer on them fails with
 * LIBUSB_ERROR_NO_DEVICE). */
LINSIM_API void linsim_reset(void);

/* Parses a scenario string as LINSIM_SCENARIO does; returns 0 when every item
 * was understood, -1 otherwise (nothing applied). */
LINSIM_API int linsim_apply_scenario(const char* scenario);

/* ---- Devices on the bus ---- */
/* Number of matching adapters enumerated (0..4), in bus order; the first is
 * bus 1 address 2, the next bus 1 address 3, ... */
LINSIM_API void linsim_set_adapter_count(int count);
/* Adds a non-matching device before the adapters in enumeration order. */
LINSIM_API void linsim_add_other_device(uint16_t vid, uint16_t pid);
/* Removes the adapter with this index (0 = first) from the bus: it is no
 * longer enumerated and every transfer on an open handle to it fails at once
 * with LIBUSB_ERROR_NO_DEVICE. linsim_plug returns it (open handles stay dead). */
LINSIM_API void linsim_unplug(int index);
LINSIM_API void linsim_plug(int index);

/* ---- Faults of the set-up calls (stay until reset or cleared with 0) ---- */
LINSIM_API void linsim_fail_open(int on);              /* libusb_open -> LIBUSB_ERROR_ACCESS */
LINSIM_API void linsim_fail_set_configuration(int on); /* -> LIBUSB_ERROR_BUSY */
LINSIM_API void linsim_fail_claim(int on);             /* -> LIBUSB_ERROR_BUSY */
LINSIM_API void linsim_fail_init(int on);              /* libusb_init -> LIBUSB_ERROR_OTHER */

/* ---- Command endpoint 0x01 and reply endpoint 0x81 ---- */
/* Reply behaviour for the next exchanges. */
enum linsim_reply_mode {
    LINSIM_REPLY_NORMAL = 0, /* the adapter answers every packet at once */
    LINSIM_REPLY_NONE   = 1, /* no reply: reads of 0x81 time out */
    LINSIM_REPLY_SHORT  = 2, /* the reply lacks its last byte */
    LINSIM_REPLY_LATE   = 3, /* the reply arrives param milliseconds after the write */
    LINSIM_REPLY_WRONG  = 4  /* update replies carry the other reply code; query
                                replies and acks are unchanged except the first byte */
};
LINSIM_API void linsim_set_reply_mode(int mode, int param);
/* Every write to 0x01 fails with this (negative) libusb error; 0 = writes
 * work again. Short writes: linsim_set_write_limit. */
LINSIM_API void linsim_fail_writes(int libusb_error);
/* A write moves at most n bytes (0 = a write that moves nothing); -1 = no limit. */
LINSIM_API void linsim_set_write_limit(int n);
/* Queues raw bytes that the next read of 0x81 returns instead of the modelled reply. */
LINSIM_API void linsim_push_reply(const uint8_t* bytes, int n);

/* Values the adapter reports. */
LINSIM_API void linsim_set_error_code(uint8_t code);
LINSIM_API void linsim_set_bus_baud(uint32_t baud);          /* reported by GET_BAUD and by detection */
LINSIM_API void linsim_set_versions(const uint8_t v1[4], const uint8_t v2[4]);
/* Status byte of update replies (default 1). */
LINSIM_API void linsim_set_update_status(uint8_t status);

/* State the adapter was put in by the host. */
LINSIM_API int linsim_work_mode(void);       /* last mode of SET_INIT_CONFIG / SET_PARAM (-1 none) */
LINSIM_API uint32_t linsim_baud(void);       /* last baud of SET_INIT_CONFIG / SET_PARAM */
LINSIM_API int linsim_vres(void);            /* last resistor (-1 none) */
LINSIM_API int linsim_bus_running(void);     /* 1 after SET_INIT_CONFIG until STOP_BUS */
/* Update model: 1 when the last VERIFY sum matched the DATA blocks received
 * since START (and the VERIFY was answered with the status), 0 on mismatch,
 * -1 when no VERIFY came. Separate for soft (0x80) and firmware (0x81). */
LINSIM_API int linsim_update_verified(int firmware);
LINSIM_API uint32_t linsim_update_bytes(int firmware); /* DATA bytes received since START */

/* ---- Stream endpoint 0x82 ---- */
/* Queues one raw stream packet (1..64 bytes), delivered by one read as is. */
LINSIM_API void linsim_push_stream_packet(const uint8_t* bytes, int n);
/* Queues records (11 bytes each) in valid packets of at most five records. */
LINSIM_API void linsim_push_records(const void* records, int count);
/* Traffic generator: frames per second (0 = off), identifiers to cycle
 * through, data length (0..8). Records carry a running 32-bit sequence
 * number in data bytes 0..3 (little-endian) so tests can check order and
 * loss; packets hold up to five records. */
LINSIM_API void linsim_set_traffic(int frames_per_second, const uint8_t* ids, int nids, int len);
/* Flood: every stream read returns a full five-record packet at once. */
LINSIM_API void linsim_set_flood(int on);
/* Records generated (traffic and flood) since reset. */
LINSIM_API uint32_t linsim_records_generated(void);
/* Packet faults for the next n generated or pushed-record packets. */
LINSIM_API void linsim_corrupt_next_packets(int n, int bad_length_byte /*1 length, 0 checksum*/);

/* ---- Transfer log ---- */
typedef struct linsim_transfer {
    uint8_t  endpoint;      /* 0x01, 0x81, 0x82 */
    int      length;        /* length asked for */
    int      result;        /* libusb result code (0 success, <0 error) */
    int      transferred;   /* bytes moved */
    unsigned timeout_ms;
    uint64_t thread;        /* pthread_self() of the caller */
    uint64_t start_ns;      /* CLOCK_MONOTONIC at entry */
    uint64_t end_ns;        /* CLOCK_MONOTONIC at return */
    uint8_t  data[64];      /* bytes written or read (first min(64, len)) */
} linsim_transfer;
/* Logging of 0x82 reads is off by default (the receive thread reads all the
 * time); 0x01 and 0x81 are always logged. */
LINSIM_API void linsim_log_stream(int on);
LINSIM_API int linsim_transfer_count(void);
LINSIM_API int linsim_get_transfer(int index, linsim_transfer* out);
LINSIM_API void linsim_clear_log(void);

/* ---- Handles ---- */
LINSIM_API int linsim_open_handles(void);    /* handles opened and not closed */
LINSIM_API int linsim_claimed(void);         /* interfaces claimed and not released */
LINSIM_API int linsim_configuration(void);   /* last configuration set (-1 none) */

#ifdef __cplusplus
}
#endif

#endif /* LINSIM_H */
