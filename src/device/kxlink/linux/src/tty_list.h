// The USB-serial ttys on this machine, as kxlink lists them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kxlink/kxlink.h"

namespace kxlink::linuxtty {

// What udev tells about one tty whose parents are a USB interface and a USB
// device.
struct UsbTty {
  std::string node;        // device node, e.g. /dev/ttyUSB0
  std::string sysname;     // tty name, e.g. ttyUSB0
  std::string usbSyspath;  // sysfs path of the USB device
  uint32_t busnum = 0;     // USB bus and device number of that device
  uint32_t devnum = 0;
  std::string product;           // USB product string ("" when it has none)
  std::string serial;            // USB serial number string ("" when it has none)
  uint32_t interfaceNumber = 0;  // bInterfaceNumber of the tty's interface
  // The USB device's interfaces of the class of the tty's interface (its
  // serial interfaces), whether or not a driver has made a tty of them;
  // 0 when udev could not tell.
  uint32_t serialInterfaces = 0;
  std::string latencyAttribute;  // sysfs file of the driver's latency timer; "" if none
};

// One listed device: its texts (not yet cut to the 49 characters of the C
// interface) and where to reach it.
struct TtyEntry {
  std::string node;
  std::string description;
  std::string serial;
  std::string latencyAttribute;
};

// Orders the ttys by USB device, then by interface, and names them: the
// product string, followed by " A", " B", ... after the interface number when
// the USB device carries more than one serial interface; the serial number is
// the USB serial followed by the same letter. A device's serial interfaces are
// those its ttys say it has, or more where ttys are missing (an interface
// without a driver, such as channel B while the module is being programmed):
// a channel's name never depends on which of its siblings have a tty.
std::vector<TtyEntry> NameUsbTtys(std::vector<UsbTty> ttys);

// Asks udev for the tty devices whose parents are a USB interface and a USB
// device; ttys without a device node are left out.
KX_STATUS ScanUsbTtys(std::vector<UsbTty>& out);

// ScanUsbTtys followed by NameUsbTtys.
KX_STATUS ListUsbTtys(std::vector<TtyEntry>& out);

}  // namespace kxlink::linuxtty
