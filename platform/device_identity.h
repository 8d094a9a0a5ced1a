#pragma once
// What a USB serial adapter is, as opposed to the name the system gave it: its vendor and
// product ids and its serial number, read from sysfs.
//
// A replugged adapter gets its old kernel name back only while no other adapter took it; a
// different adapter plugged in meanwhile is handed the same /dev/ttyUSB0. Remembering the
// identity at open tells the two apart before a reopen.
//
// The device path is followed through links (/dev/serial/by-id/...) to its node; the node's
// name finds `<sysfs>/class/tty/<name>/device`, and the nearest folder above that device with
// `idVendor` and `idProduct` is the USB device. A tty without one (a board UART, a
// pseudo-terminal, a path that is no device) has no identity.
//
// Many cheap adapters (CH340, PL2303) have no serial number: two of one make are the same to
// their ids. Such an adapter is known by where it is plugged in as well, the USB port path the
// kernel names its device folder by ("1-1", "1-1.2"): the other one, in another socket, reads
// as another adapter. An adapter with a serial number is itself in any socket.
//
// Pure reads of the file system; safe from any thread; never raises. `sysfsRoot` is a parameter
// so that tests can give a stand-in tree.

#include <optional>
#include <string>

namespace velmora::platform {

inline constexpr const char* kSystemSysfsRoot = "/sys";

struct DeviceIdentity {
  std::string vendorId;   // "0403"
  std::string productId;  // "6001"
  std::string serial;     // empty when the adapter has none
  std::string usbPort;    // "1-2": only for an adapter without a serial number, else empty
  bool operator==(const DeviceIdentity&) const = default;
};

std::optional<DeviceIdentity> ReadDeviceIdentity(const std::string& devicePath,
                                                 const std::string& sysfsRoot = kSystemSysfsRoot);

// "0403:6001, серийный номер A1B2C3", or "1a86:7523, порт USB 1-2" for an adapter without a
// serial number, for the operator.
std::string DescribeIdentity(const DeviceIdentity& identity);

}  // namespace velmora::platform
