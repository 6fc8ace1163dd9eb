/*
 * Thin layer over libusb-1.0 that keeps the classic usb_* results the driver
 * is written against: a transfer returns the number of bytes moved or a
 * negative errno value; set-up calls return 0 or a negative errno value; open
 * returns a handle or null.
 *
 * libusb-1.0's synchronous bulk transfers may run on several threads at once
 * on one handle (the receive thread's stream reads next to the exchanges).
 */
#ifndef CADWEN_USBLAYER_H
#define CADWEN_USBLAYER_H

#include <cstdint>
#include <vector>

#include <libusb.h>

namespace cadwen {
namespace usb {

// libusb-1.0 error -> negative errno, as the classic interface reports it.
int ErrnoResult(int libusbError);

// usb_init: makes the context once; later calls keep it. 0 or a negative errno.
int Init(libusb_context** ctx);
// Ends the context made by Init (if any) and clears it.
void Exit(libusb_context** ctx);

// One enumerated device with the ids asked for.
struct Found {
    libusb_device* dev;
    uint8_t bus;
    uint8_t address;
};

// usb_find_busses + usb_find_devices + the walk of usb_get_busses: a fresh
// list of the devices with vid/pid, in bus order (bus number, then address).
// The devices stay valid while the object lives.
class DeviceScan {
public:
    DeviceScan(libusb_context* ctx, uint16_t vid, uint16_t pid);
    ~DeviceScan();
    DeviceScan(const DeviceScan&) = delete;
    DeviceScan& operator=(const DeviceScan&) = delete;

    int Error() const { return m_nError; } // 0 or a negative errno
    const std::vector<Found>& Devices() const { return m_found; }

private:
    libusb_device** m_list = nullptr;
    int m_nError = 0;
    std::vector<Found> m_found;
};

// usb_open; *pError (when given) gets 0 or the negative errno of a failure
// (-EACCES when the user may not open the device).
libusb_device_handle* Open(libusb_device* dev, int* pError = nullptr);
int SetConfiguration(libusb_device_handle* h, int cfg);  // usb_set_configuration
int ClaimInterface(libusb_device_handle* h, int iface);  // usb_claim_interface
int ReleaseInterface(libusb_device_handle* h, int iface);// usb_release_interface
int Close(libusb_device_handle* h);                      // usb_close: always 0

// usb_bulk_write / usb_bulk_read: bytes moved, or a negative errno. A
// transfer that timed out after moving some bytes counts as those bytes.
// timeoutMs must be greater than 0 (0 would mean no time-out at all).
int BulkWrite(libusb_device_handle* h, uint8_t ep, const uint8_t* bytes, int len, int timeoutMs);
int BulkRead(libusb_device_handle* h, uint8_t ep, uint8_t* buf, int size, int timeoutMs);

} // namespace usb
} // namespace cadwen

#endif
