/*
 * Wraps one adapter's library calls. Open first undoes any earlier session, then opens the
 * adapter, sends the initial configuration and starts a receive thread that polls the library.
 * Close and Shutdown stop that thread and the bus before closing. Rows for sent frames reach the
 * sink on the caller's thread, and rows for received frames reach it on the receive thread.
 * m_bReceiving and m_bDeviceOpen record what a later teardown must undo.
 */
#include "MorwickDevice.h"

#include <chrono>
#include <system_error>

CMorwickDevice::CMorwickDevice(MorwickRowSink sink) : m_sink(std::move(sink)) {}

CMorwickDevice::~CMorwickDevice()
{
    Shutdown();
}

CMorwickDevice::OpenResult CMorwickDevice::Open(uint8_t byMode, uint32_t nBaud, uint8_t byRes)
{
    // Teardown order is thread, then bus, then adapter, so the receive thread is never polling a
    // bus that has already been stopped or closed.
    if (m_bReceiving) {
        m_bReceiving = false;
        StopRcvThread();
        LIN_USB_StopBUS();
    }
    if (m_bDeviceOpen) {
        m_bDeviceOpen = false;
        LIN_USB_CloseDevice();
    }
    if (LIN_USB_OpenDevice() == 0)
        return OPEN_FAILED;

    tLinInitConfig config;
    config.nMode = byMode;
    config.dwBaud = nBaud;
    config.nVRes = byRes;
    // Any result of zero or less counts as a refusal; the adapter is closed again so a failed open
    // leaves nothing held.
    if (LIN_USB_SetInitConfig(&config) <= 0) {
        LIN_USB_CloseDevice();
        m_bDeviceOpen = false;
        return OPEN_CONFIG_FAILED;
    }
    if (!StartRcvThread()) {
        // Nothing would be received: give the adapter back rather than
        // report it open.
        LIN_USB_StopBUS();
        LIN_USB_CloseDevice();
        return OPEN_THREAD_FAILED;
    }
    // Both flags are set only after every step has succeeded, so each failure path returns with
    // both false.
    m_bReceiving = true;
    m_bDeviceOpen = true;
    return OPEN_OK;
}

bool CMorwickDevice::Close()
{
    if (m_bReceiving) {
        m_bReceiving = false;
        StopRcvThread();
        LIN_USB_StopBUS();
    }
    // The close is called even when the open flag is already false; the flag is cleared whatever
    // the library returns.
    const bool bClosed = LIN_USB_CloseDevice() != 0;
    m_bDeviceOpen = false;
    return bClosed;
}

void CMorwickDevice::Shutdown()
{
    if (m_bReceiving) {
        m_bReceiving = false;
        StopRcvThread();
        LIN_USB_StopBUS();
    }
    if (m_bDeviceOpen) {
        m_bDeviceOpen = false;
        LIN_USB_CloseDevice();
    }
}

bool CMorwickDevice::SetParam(uint8_t byMode, uint32_t nBaud)
{
    tLinParam param;
    param.nMode = byMode;
    param.dwBaud = nBaud;
    return LIN_USB_SetParam(&param) > 0;
}

bool CMorwickDevice::SetRes(uint8_t byRes)
{
    return LIN_USB_SetVRes(byRes) > 0;
}

bool CMorwickDevice::Send(const tLinMsg& msg)
{
    // The frame is tried at most three times; a row is built and stored only for the attempt that
    // succeeds, marked as sent (true).
    for (int i = 0; i < 3; ++i) {
        if (LIN_USB_Transmit(&msg) > 0) {
            CLINTraceItem row;
            MorwickBuildRow(msg, true, row);
            if (m_sink)
                m_sink(row);
            return true;
        }
    }
    return false;
}

bool CMorwickDevice::StartRcvThread()
{
    m_bStopRecv = false;
    if (m_pRecvThread.joinable())
        StopRcvThread();
    // The test hook is consumed: only the next start fails, and the flag is cleared here.
    if (m_bFailThreadStart) {
        m_bFailThreadStart = false;
        return false;
    }
    try {
        // std::thread throws std::system_error when no thread can be created; that becomes a false
        // return.
        m_pRecvThread = std::thread(&CMorwickDevice::GetRcvThread, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool CMorwickDevice::StopRcvThread()
{
    if (m_pRecvThread.joinable()) {
        // Setting the flag before join lets the loop end: join returns after at most one more
        // receive call and one 2 ms pause.
        m_bStopRecv = true;
        m_pRecvThread.join();
    }
    return true;
}

void CMorwickDevice::GetRcvThread()
{
    while (!m_bStopRecv.load()) {
        const int32_t n = LIN_USB_Receive(m_RecvBuf, 200);
        // The count is capped at the buffer's 200 entries; a zero or negative return yields no
        // rows.
        for (int32_t i = 0; i < n && i < 200; ++i) {
            CLINTraceItem row;
            MorwickBuildRow(m_RecvBuf[i], false, row);
            if (m_sink)
                m_sink(row);
        }
        // A 2 ms pause between polls keeps the loop from spinning when the library returns at
        // once.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
