/*
 * Gives the driver libusb-1.0 with the classic usb_* results: every wrapper passes its libusb code
 * through ErrnoResult, which turns it into 0 or a negative errno. Init and Exit keep one context
 * in the caller's pointer. DeviceScan holds libusb's device list for its whole life, so the
 * devices it reports stay usable for Open. The handle from Open then feeds SetConfiguration,
 * ClaimInterface, the bulk calls and Close.
 */
#include "UsbLayer.h"

#include <algorithm>
#include <cerrno>

namespace cadwen {
namespace usb {

int ErrnoResult(int e)
{
    // Only the listed codes get their own errno. Any other negative code, and any positive value,
    // falls to -ERANGE.
    switch (e) {
    case LIBUSB_SUCCESS: return 0;
    case LIBUSB_ERROR_IO: return -EIO;
    case LIBUSB_ERROR_INVALID_PARAM: return -EINVAL;
    case LIBUSB_ERROR_ACCESS: return -EACCES;
    case LIBUSB_ERROR_NO_DEVICE: return -ENXIO;
    case LIBUSB_ERROR_NOT_FOUND: return -ENOENT;
    case LIBUSB_ERROR_BUSY: return -EBUSY;
    case LIBUSB_ERROR_TIMEOUT: return -ETIMEDOUT;
    case LIBUSB_ERROR_OVERFLOW: return -EOVERFLOW;
    case LIBUSB_ERROR_PIPE: return -EPIPE;
    case LIBUSB_ERROR_INTERRUPTED: return -EINTR;
    case LIBUSB_ERROR_NO_MEM: return -ENOMEM;
    case LIBUSB_ERROR_NOT_SUPPORTED: return -ENOSYS;
    default: return -ERANGE;
    }
}

int Init(libusb_context** ctx)
{
    // A second Init keeps the existing context and returns 0 without creating another.
    if (*ctx)
        return 0;
    libusb_context* c = nullptr;
    int r = libusb_init(&c);
    // On failure *ctx stays null, so a later Init tries again.
    if (r < 0)
        return ErrnoResult(r);
    *ctx = c;
    return 0;
}

void Exit(libusb_context** ctx)
{
    if (*ctx) {
        libusb_exit(*ctx);
        *ctx = nullptr;
    }
}

DeviceScan::DeviceScan(libusb_context* ctx, uint16_t vid, uint16_t pid)
{
    ssize_t n = libusb_get_device_list(ctx, &m_list);
    // On failure m_list is reset so the destructor frees nothing, Devices() stays empty and
    // Error() reports the errno.
    if (n < 0) {
        m_list = nullptr;
        m_nError = ErrnoResult(static_cast<int>(n));
        return;
    }
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device* dev = m_list[i];
        libusb_device_descriptor desc;
        // A device whose descriptor cannot be read is skipped rather than failing the scan.
        if (libusb_get_device_descriptor(dev, &desc) < 0)
            continue;
        if (desc.idVendor != vid || desc.idProduct != pid)
            continue;
        m_found.push_back({dev, libusb_get_bus_number(dev), libusb_get_device_address(dev)});
    }
    // Example: (2,1), (1,5), (1,3) sort to (1,3), (1,5), (2,1).
    std::stable_sort(m_found.begin(), m_found.end(), [](const Found& a, const Found& b) {
        return a.bus != b.bus ? a.bus < b.bus : a.address < b.address;
    });
}

DeviceScan::~DeviceScan()
{
    // The 1 drops the list's reference on each device. The Found entries take none of their own,
    // so they must not be used after this.
    if (m_list)
        libusb_free_device_list(m_list, 1);
}

libusb_device_handle* Open(libusb_device* dev, int* pError)
{
    libusb_device_handle* h = nullptr;
    const int r = libusb_open(dev, &h);
    if (pError)
        *pError = r < 0 ? ErrnoResult(r) : 0;
    // With or without pError, a failure gives a null handle.
    if (r < 0)
        return nullptr;
    return h;
}

int SetConfiguration(libusb_device_handle* h, int cfg)
{
    return ErrnoResult(libusb_set_configuration(h, cfg));
}

int ClaimInterface(libusb_device_handle* h, int iface)
{
    return ErrnoResult(libusb_claim_interface(h, iface));
}

int ReleaseInterface(libusb_device_handle* h, int iface)
{
    return ErrnoResult(libusb_release_interface(h, iface));
}

int Close(libusb_device_handle* h)
{
    libusb_close(h);
    return 0;
}

static int Bulk(libusb_device_handle* h, uint8_t ep, uint8_t* data, int len, int timeoutMs)
{
    int actual = 0;
    int r = libusb_bulk_transfer(h, ep, data, len, &actual, static_cast<unsigned>(timeoutMs));
    // A 64-byte read that times out after 20 bytes returns 20. A time-out with nothing moved
    // returns -ETIMEDOUT.
    if (r == 0 || (r == LIBUSB_ERROR_TIMEOUT && actual > 0))
        return actual;
    return ErrnoResult(r);
}

int BulkWrite(libusb_device_handle* h, uint8_t ep, const uint8_t* bytes, int len, int timeoutMs)
{
    // An OUT transfer only reads the buffer.
    return Bulk(h, ep, const_cast<uint8_t*>(bytes), len, timeoutMs);
}

int BulkRead(libusb_device_handle* h, uint8_t ep, uint8_t* buf, int size, int timeoutMs)
{
    return Bulk(h, ep, buf, size, timeoutMs);
}

} // namespace usb
} // namespace cadwen
