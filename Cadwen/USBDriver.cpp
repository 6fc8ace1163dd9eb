#include "USBDriver.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "LinProtocol.h"
#include "UsbLayer.h"

namespace {

// Shown when the receive thread cannot be started; the library has no window.
const char kThreadFailedText[] = "无法创建接收数据线程！";

// How much the receive thread raises itself above the process's nice value.
constexpr int kRecvNiceBoost = 5;

// Raises the calling thread above normal priority where the system allows
// it (a lower nice value needs CAP_SYS_NICE or a permissive RLIMIT_NICE);
// otherwise it stays at normal priority.
void RaiseOwnPriority()
{
    const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0)
        return;
    (void)setpriority(PRIO_PROCESS, tid, current - kRecvNiceBoost);
}

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

using namespace cadwen;

CUSBDriver::CUSBDriver()
    : m_hDevice(nullptr),
      m_bStopRecv(false),
      m_bRecvRunning(false),
      m_ReplyBuf{},
      m_pContext(nullptr),
      m_nBus(0),
      m_nAddress(0),
      m_nDroppedPackets(0),
      m_nLostRecords(0)
{
}

CUSBDriver::~CUSBDriver()
{
    // A host that ends without closing must not leave the receive thread
    // reading into a destroyed queue.
    CloseDevice();
    usb::Exit(&m_pContext);
}

// The exports only say that an open failed; an adapter that is there but
// may not be opened by this user is worth one line on standard error, so
// the user learns what to change.
void CUSBDriver::ReportAccessDenied(int nBus, int nAddress)
{
    std::fprintf(stderr,
                 "Cadwen: the USB-LIN adapter %04X:%04X is present but cannot be opened: no access to "
                 "/dev/bus/usb/%03d/%03d (give the user read and write access to it, e.g. with the "
                 "udev rule in packaging/udev)\n",
                 USB_LIN_VID, USB_LIN_PID, nBus, nAddress);
    std::fflush(stderr);
}

// An adapter that is there and may be opened but will not work is told as
// well: the open failing on its set-up, or the configuration unanswered.
void CUSBDriver::ReportAdapterFault(int nBus, int nAddress, const char* pszWhat, int err)
{
    std::fprintf(stderr, "Cadwen: the USB-LIN adapter %04X:%04X at /dev/bus/usb/%03d/%03d %s (%s)\n",
                 USB_LIN_VID, USB_LIN_PID, nBus, nAddress, pszWhat,
                 err < 0 ? std::strerror(-err) : "no reply");
    std::fflush(stderr);
}

void CUSBDriver::ReportUnanswered(const char* pszCommand, int32_t result) const
{
    if (!m_hDevice.load())
        return;
    const std::string what = std::string("did not answer ") + pszCommand;
    ReportAdapterFault(m_nBus, m_nAddress, what.c_str(), result);
}

int32_t CUSBDriver::OpenDevice()
{
    if (m_hDevice.load())
        CloseDevice();

    if (usb::Init(&m_pContext) < 0)
        return 0;

    libusb_device_handle* h = nullptr;
    const usb::Found* pDenied = nullptr;
    usb::Found denied{};
    {
        usb::DeviceScan scan(m_pContext, USB_LIN_VID, USB_LIN_PID);
        for (const usb::Found& f : scan.Devices()) {
            int err = 0;
            h = usb::Open(f.dev, &err);
            if (h) {
                m_nBus = f.bus;
                m_nAddress = f.address;
                break;
            }
            if (err == -EACCES && !pDenied) {
                denied = f;
                pDenied = &denied;
            }
        }
    }
    if (!h) {
        if (pDenied)
            ReportAccessDenied(pDenied->bus, pDenied->address);
        return 0;
    }

    const int configured = usb::SetConfiguration(h, LIN_DEV_CONFIGURATION);
    if (configured < 0) {
        usb::Close(h);
        ReportAdapterFault(m_nBus, m_nAddress, "refused its USB configuration", configured);
        return 0;
    }
    const int claimed = usb::ClaimInterface(h, LIN_DEV_INTERFACE);
    if (claimed < 0) {
        usb::Close(h);
        if (claimed == -EACCES)
            ReportAccessDenied(m_nBus, m_nAddress);
        else
            ReportAdapterFault(m_nBus, m_nAddress, "refused the claim of its interface", claimed);
        return 0;
    }

    {
        std::lock_guard<std::mutex> lock(m_csIO);
        m_hDevice.store(h);
    }

    if (!StartRecvThread()) {
        // Without its receive thread the connection is useless: give it up.
        std::lock_guard<std::mutex> lock(m_csIO);
        ReleaseHandle();
        return 0;
    }
    return 1;
}

void CUSBDriver::ReleaseHandle()
{
    libusb_device_handle* h = m_hDevice.load();
    usb::ReleaseInterface(h, LIN_DEV_INTERFACE);
    usb::Close(h);
    // Forgotten whatever the close said: the handle is gone either way.
    m_hDevice.store(nullptr);
}

int32_t CUSBDriver::CloseDevice()
{
    StopRecvThread();

    // Waits for an exchange in progress on another thread before the handle
    // goes away.
    std::lock_guard<std::mutex> lock(m_csIO);
    libusb_device_handle* h = m_hDevice.load();
    if (!h)
        return 0;
    usb::ReleaseInterface(h, LIN_DEV_INTERFACE);
    const int r = usb::Close(h);
    m_hDevice.store(nullptr);
    return r == 0 ? 1 : 0;
}

int32_t CUSBDriver::IsDevicePresent()
{
    if (!m_hDevice.load())
        return 0;
    // Any adapter counts, wherever it is: a restarted adapter enumerates
    // again at a new address, and the update waits for exactly that. A held
    // adapter that is gone is told by its failing exchanges instead.
    usb::DeviceScan scan(m_pContext, USB_LIN_VID, USB_LIN_PID);
    return scan.Devices().empty() ? 0 : 1;
}

int32_t CUSBDriver::SendCommand(const uint8_t* packet, uint8_t length)
{
    std::lock_guard<std::mutex> lock(m_csIO);
    libusb_device_handle* h = m_hDevice.load();
    if (!h)
        return -1;
    const int w = usb::BulkWrite(h, LIN_EP_CMD_OUT, packet, length, LIN_TIMEOUT_WRITE);
    if (w <= 0)
        return w;
    return usb::BulkRead(h, LIN_EP_REPLY_IN, m_ReplyBuf, LIN_ACK_LEN, LIN_TIMEOUT_REPLY);
}

int32_t CUSBDriver::QueryCommand(const uint8_t* request, uint8_t requestLength, uint8_t* out, uint8_t n)
{
    const int want = requestLength + n;
    if (want > static_cast<int>(sizeof m_ReplyBuf))
        return -EINVAL;
    std::lock_guard<std::mutex> lock(m_csIO);
    libusb_device_handle* h = m_hDevice.load();
    if (!h)
        return -1;
    const int w = usb::BulkWrite(h, LIN_EP_CMD_OUT, request, requestLength, LIN_TIMEOUT_WRITE);
    if (w <= 0)
        return w;
    const int r = usb::BulkRead(h, LIN_EP_REPLY_IN, m_ReplyBuf, want, LIN_TIMEOUT_REPLY);
    if (r == want)
        std::memcpy(out, m_ReplyBuf + requestLength, n);
    return r;
}

int32_t CUSBDriver::ExchangeUpdateBlock(const uint8_t* packet, uint8_t length, uint8_t* reply,
                                        uint8_t replyLength, int32_t timeoutMs)
{
    if (replyLength > sizeof m_ReplyBuf)
        return -EINVAL;
    // A time-out of 0 would wait for ever holding the I/O lock.
    const int timeout = timeoutMs > 0 ? timeoutMs : UPDATE_DEFAULT_TIMEOUT_MS;
    std::lock_guard<std::mutex> lock(m_csIO);
    libusb_device_handle* h = m_hDevice.load();
    if (!h)
        return -1;
    const int w = usb::BulkWrite(h, LIN_EP_CMD_OUT, packet, length, LIN_TIMEOUT_WRITE);
    if (w <= 0)
        return 0;
    const int r = usb::BulkRead(h, LIN_EP_REPLY_IN, m_ReplyBuf, replyLength, timeout);
    if (r == replyLength)
        std::memcpy(reply, m_ReplyBuf, replyLength);
    return r;
}

int32_t CUSBDriver::ReadMsg(tLinMsg& out)
{
    if (!m_hDevice.load())
        return -1;
    std::lock_guard<std::mutex> lock(m_csQueue);
    return m_RecvQueue.Pop(out) ? 1 : 0;
}

void CUSBDriver::LaunchRecvThread()
{
    m_hRecvThread = std::thread(&CUSBDriver::RecvThreadProc, this);
}

int32_t CUSBDriver::StartRecvThread()
{
    if (m_hRecvThread.joinable())
        return 0;
    try {
        {
            std::lock_guard<std::mutex> lock(m_csQueue);
            m_RecvQueue.Init(RECV_QUEUE_SLOTS);
        }
        m_bStopRecv.store(false);
        m_recvReady = std::promise<void>();
        std::future<void> ready = m_recvReady.get_future();
        LaunchRecvThread();
        // The open returns once the left-over packet is gone, so nothing
        // that arrives after it can be taken for a left-over.
        ready.wait();
    } catch (const std::exception&) {
        m_bRecvRunning.store(false);
        {
            std::lock_guard<std::mutex> lock(m_csQueue);
            m_RecvQueue.Clear();
        }
        std::fprintf(stderr, "%s\n", kThreadFailedText);
        return 0;
    }
    m_bRecvRunning.store(true);
    return 1;
}

int32_t CUSBDriver::StopRecvThread()
{
    if (!m_bRecvRunning.load())
        return 0;
    m_bStopRecv.store(true);
    if (m_hRecvThread.joinable())
        m_hRecvThread.join();
    m_bRecvRunning.store(false);
    m_bStopRecv.store(false);
    std::lock_guard<std::mutex> lock(m_csQueue);
    m_RecvQueue.Clear();
    return 1;
}

void CUSBDriver::RecvThreadProc(CUSBDriver* driver)
{
    driver->RecvLoop();
}

void CUSBDriver::RecvLoop()
{
    RaiseOwnPriority();

    uint8_t buf[LIN_PACKET_MAX];
    tLinMsg records[LIN_RECORDS_PER_PACKET];

    // A packet left over from before the open is never queued.
    if (libusb_device_handle* h = m_hDevice.load())
        usb::BulkRead(h, LIN_EP_STREAM_IN, buf, sizeof buf, LIN_TIMEOUT_STREAM_DRAIN);
    m_recvReady.set_value();

    while (!m_bStopRecv.load()) {
        libusb_device_handle* h = m_hDevice.load();
        if (!h) {
            SleepMs(5);
            continue;
        }
        const int n = usb::BulkRead(h, LIN_EP_STREAM_IN, buf, sizeof buf, LIN_TIMEOUT_STREAM);
        if (n <= 0 || n > LIN_PACKET_MAX) {
            if (n < 0 && n != -ETIMEDOUT)
                SleepMs(RECV_ERROR_PAUSE_MS); // do not spin on a failing adapter
            continue;
        }
        const int k = ParseStreamPacket(buf, n, records);
        if (k < 0) {
            m_nDroppedPackets.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        for (int i = 0; i < k; ++i) {
            bool queued;
            {
                std::lock_guard<std::mutex> lock(m_csQueue);
                queued = m_RecvQueue.Push(records[i]);
            }
            if (!queued)
                m_nLostRecords.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

uint8_t CUSBDriver::CalcChecksum(const uint8_t* bytes, uint8_t n)
{
    return StreamChecksum(bytes, n);
}
