// The demonstration program's use of the interface library: open with the
// initial configuration, parameters, resistor, one frame sent, close, and the
// receive thread that polls the library and stores rows in the trace. No
// windows: the dialog calls these on its own thread and shows the results.
#ifndef MORWICK_MORWICKDEVICE_H
#define MORWICK_MORWICKDEVICE_H

#include <atomic>
#include <functional>
#include <thread>

#include "Cadwen.h"
#include "MorwickData.h"

// Where the receive thread and the send put their rows. Called on the
// receive thread as well as the caller's: it must neither block on the
// window's thread nor touch a window (the trace list's AddItem only stores).
using MorwickRowSink = std::function<void(CLINTraceItem&)>;

class CMorwickDevice {
public:
    enum OpenResult {
        OPEN_OK = 0,
        OPEN_FAILED,        // no adapter, or it did not open
        OPEN_CONFIG_FAILED, // the initial configuration was refused; closed again
        OPEN_THREAD_FAILED  // the receive thread did not start; closed again
    };

    explicit CMorwickDevice(MorwickRowSink sink);
    ~CMorwickDevice(); // stops the thread and closes the adapter when open

    // Closes what an earlier open left, opens the adapter, sends the initial
    // configuration and starts the receive thread.
    OpenResult Open(uint8_t byMode, uint32_t nBaud, uint8_t byRes);
    // Stops the receive thread and the bus, closes the adapter; returns what
    // the close returned (non-zero = closed). The device counts as closed
    // afterwards in either case.
    bool Close();
    // Stop and close without a result (window destruction).
    void Shutdown();

    bool SetParam(uint8_t byMode, uint32_t nBaud);
    bool SetRes(uint8_t byRes);
    // Transmits up to 3 times; on success adds the sent row to the sink.
    bool Send(const tLinMsg& msg);

    bool StartRcvThread();
    bool StopRcvThread();

    bool IsOpen() const { return m_bDeviceOpen; }
    bool IsReceiving() const { return m_bReceiving; }
    bool HasRecvThread() const { return m_pRecvThread.joinable(); }

    // Test hook: makes the next thread start fail.
    void FailNextThreadStart() { m_bFailThreadStart = true; }

private:
    void GetRcvThread();

    MorwickRowSink m_sink;
    tLinMsg m_RecvBuf[200];
    bool m_bDeviceOpen = false;
    bool m_bReceiving = false;
    std::thread m_pRecvThread;
    std::atomic<bool> m_bStopRecv{false};
    bool m_bFailThreadStart = false;
};

#endif
