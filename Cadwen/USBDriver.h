/*
 * CUSBDriver: the library's one connection to one adapter.
 *
 * Finds and opens the adapter, runs the command, query and update exchanges
 * under the I/O lock (one write-and-read pair at a time, across all host
 * threads), and runs a receive thread that reads the adapter's stream packets
 * and queues their records for ReadMsg.
 *
 * OpenDevice and CloseDevice are called while no other host thread is inside
 * the library. Exchanges may be called from several threads at once; ReadMsg
 * from the host's polling thread.
 */
#ifndef CADWEN_USBDRIVER_H
#define CADWEN_USBDRIVER_H

#include <atomic>
#include <cstdint>
#include <future>
#include <mutex>
#include <thread>

#include <libusb.h>

#include "Cadwen.h"
#include "ObjQueue.h"

class CUSBDriver {
public:
    // Slots of the receive queue (at most one less waits in the library).
    static constexpr uint32_t RECV_QUEUE_SLOTS = 10000;
    // Reply time-out used for an update exchange whose caller gave 0 or less.
    static constexpr int UPDATE_DEFAULT_TIMEOUT_MS = 50;
    // Pause of the receive thread after a stream read failed other than by
    // a time-out (an unplugged adapter fails every read at once).
    static constexpr int RECV_ERROR_PAUSE_MS = 5;

    CUSBDriver();
    // Stops the receive thread and closes the adapter if one is held.
    virtual ~CUSBDriver();

    CUSBDriver(const CUSBDriver&) = delete;
    CUSBDriver& operator=(const CUSBDriver&) = delete;

    // 1 when an adapter was found, opened, configured, claimed and its
    // receive thread started; 0 otherwise (nothing held). Returns after the
    // thread's first read has discarded a packet left over from before.
    int32_t OpenDevice();
    // 1 when a held adapter was closed; 0 when none was held.
    int32_t CloseDevice();
    // 1 when an adapter is held and a device with the adapter's vendor and
    // product is enumerated (any bus and address: not necessarily the one
    // held); else 0.
    int32_t IsDevicePresent();

    // Command exchange: -1 no adapter; the write's result when 0 or
    // negative; else the acknowledgement read's result.
    int32_t SendCommand(const uint8_t* packet, uint8_t length);
    // Query exchange: reads at most requestLength + n bytes and copies reply
    // bytes requestLength .. requestLength + n - 1 to out only when all
    // arrived. -1 no adapter; the write's result when 0 or negative; else
    // the read's result.
    int32_t QueryCommand(const uint8_t* request, uint8_t requestLength, uint8_t* out, uint8_t n);
    // Update exchange: reads at most replyLength bytes with the caller's
    // time-out (0 or less: UPDATE_DEFAULT_TIMEOUT_MS) and copies them to
    // reply only when all arrived. -1 no adapter; 0 when the write moved
    // nothing; else the read's result.
    int32_t ExchangeUpdateBlock(const uint8_t* packet, uint8_t length, uint8_t* reply,
                                uint8_t replyLength, int32_t timeoutMs);

    // One line on standard error when an adapter is held: it did not take or
    // answer the named command (result: the exchange's 0 or negative errno).
    void ReportUnanswered(const char* pszCommand, int32_t result) const;

    // Oldest queued record: 1 taken; 0 queue empty; -1 no adapter.
    int32_t ReadMsg(tLinMsg& out);

    int32_t StartRecvThread();
    int32_t StopRecvThread();
    static void RecvThreadProc(CUSBDriver* driver);

    static uint8_t CalcChecksum(const uint8_t* bytes, uint8_t n);

    // Stream packets dropped for a wrong length byte or checksum, and
    // records lost to a full queue, over the driver's life.
    uint64_t GetDroppedPackets() const { return m_nDroppedPackets.load(); }
    uint64_t GetLostRecords() const { return m_nLostRecords.load(); }
    bool IsRecvRunning() const { return m_bRecvRunning.load(); }

protected:
    // Creates the receive thread running RecvThreadProc(this) into
    // m_hRecvThread; throws std::system_error when it cannot be created.
    virtual void LaunchRecvThread();

private:
    void RecvLoop();
    // Releases and closes the held handle and forgets it; caller holds m_csIO.
    void ReleaseHandle();
    // One line on standard error: the adapter at bus/address may not be opened.
    static void ReportAccessDenied(int nBus, int nAddress);
    // One line on standard error: the adapter at bus/address did what is
    // said (err: 0 or the negative errno of the failure).
    static void ReportAdapterFault(int nBus, int nAddress, const char* pszWhat, int err);

    std::atomic<libusb_device_handle*> m_hDevice;
    std::atomic<bool> m_bStopRecv;
    std::atomic<bool> m_bRecvRunning;
    // Set by the receive thread once its discard read is done.
    std::promise<void> m_recvReady;

protected:
    std::thread m_hRecvThread;

private:
    CObjQueue m_RecvQueue;
    uint8_t m_ReplyBuf[128];
    std::mutex m_csIO;
    std::mutex m_csQueue;

    libusb_context* m_pContext;  // made at the first open, ended at destruction
    uint8_t m_nBus;              // location of the held adapter
    uint8_t m_nAddress;

    std::atomic<uint64_t> m_nDroppedPackets;
    std::atomic<uint64_t> m_nLostRecords;
};

#endif
