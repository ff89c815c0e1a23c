#include "tty_list.h"

#include <libudev.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <tuple>

#include "errno_status.h"

namespace kxlink::linuxtty {
namespace {

struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
using UdevPtr = std::unique_ptr<udev, UdevDeleter>;
using EnumeratePtr = std::unique_ptr<udev_enumerate, UdevDeleter>;
using DevicePtr = std::unique_ptr<udev_device, UdevDeleter>;

std::string Attribute(udev_device* device, const char* name) {
  const char* value = udev_device_get_sysattr_value(device, name);
  if (value == nullptr) return {};
  std::string text(value);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

uint32_t NumberAttribute(udev_device* device, const char* name, int base) {
  const std::string text = Attribute(device, name);
  if (text.empty()) return 0;
  return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, base));
}

// The interface's channel letter: A for interface 0, B for 1, and so on.
std::string ChannelLetter(uint32_t interfaceNumber) {
  if (interfaceNumber < 26) return std::string(1, static_cast<char>('A' + interfaceNumber));
  // Beyond Z, which no USB-serial chip has: the interface number itself.
  return std::to_string(interfaceNumber);
}

// The interfaces of the USB device `usb` whose interface class is
// `interfaceClass`, with or without a driver; 0 when udev cannot list them.
uint32_t InterfacesOfClass(udev* context, udev_device* usb, const std::string& interfaceClass) {
  EnumeratePtr enumerate(udev_enumerate_new(context));
  if (!enumerate) return 0;
  int rc = udev_enumerate_add_match_parent(enumerate.get(), usb);
  if (rc >= 0) rc = udev_enumerate_add_match_subsystem(enumerate.get(), "usb");
  if (rc >= 0) rc = udev_enumerate_scan_devices(enumerate.get());
  if (rc < 0) return 0;
  uint32_t count = 0;
  udev_list_entry* item = nullptr;
  udev_list_entry_foreach(item, udev_enumerate_get_list_entry(enumerate.get())) {
    DevicePtr device(udev_device_new_from_syspath(context, udev_list_entry_get_name(item)));
    if (!device) continue;  // gone since the scan
    const char* type = udev_device_get_devtype(device.get());
    if (type == nullptr || std::string_view(type) != "usb_interface") continue;
    if (Attribute(device.get(), "bInterfaceClass") == interfaceClass) ++count;
  }
  return count;
}

// Fills `tty` from a udev tty device; false when it is not a USB tty with a node.
bool DescribeTty(udev* context, udev_device* device, UsbTty& tty) {
  udev_device* interface =
      udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_interface");
  udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
  const char* node = udev_device_get_devnode(device);
  if (interface == nullptr || usb == nullptr || node == nullptr) return false;
  tty.node = node;
  const char* sysname = udev_device_get_sysname(device);
  tty.sysname = sysname != nullptr ? sysname : "";
  const char* usbSyspath = udev_device_get_syspath(usb);
  tty.usbSyspath = usbSyspath != nullptr ? usbSyspath : "";
  tty.busnum = NumberAttribute(usb, "busnum", 10);
  tty.devnum = NumberAttribute(usb, "devnum", 10);
  tty.product = Attribute(usb, "product");
  tty.serial = Attribute(usb, "serial");
  tty.interfaceNumber = NumberAttribute(interface, "bInterfaceNumber", 16);
  // Each channel of a multi-channel device is one interface, all of one class
  // (the maker's own class, say); a CDC-ACM port is a communications
  // interface with a data interface beside it, which makes no second port.
  tty.serialInterfaces = InterfacesOfClass(context, usb, Attribute(interface, "bInterfaceClass"));
  // USB-serial drivers that have a latency timer offer it on the port device
  // between the interface and the tty.
  udev_device* port = udev_device_get_parent_with_subsystem_devtype(device, "usb-serial", nullptr);
  if (port != nullptr && udev_device_get_sysattr_value(port, "latency_timer") != nullptr) {
    const char* portSyspath = udev_device_get_syspath(port);
    if (portSyspath != nullptr) tty.latencyAttribute = std::string(portSyspath) + "/latency_timer";
  }
  return true;
}

}  // namespace

std::vector<TtyEntry> NameUsbTtys(std::vector<UsbTty> ttys) {
  std::sort(ttys.begin(), ttys.end(), [](const UsbTty& a, const UsbTty& b) {
    return std::tie(a.busnum, a.devnum, a.usbSyspath, a.interfaceNumber, a.sysname) <
           std::tie(b.busnum, b.devnum, b.usbSyspath, b.interfaceNumber, b.sysname);
  });
  std::map<std::string, std::set<uint32_t>> interfacesWithTty;
  std::map<std::string, uint32_t> serialInterfaces;
  for (const UsbTty& tty : ttys) {
    interfacesWithTty[tty.usbSyspath].insert(tty.interfaceNumber);
    uint32_t& most = serialInterfaces[tty.usbSyspath];
    most = std::max(most, tty.serialInterfaces);
  }

  std::vector<TtyEntry> entries;
  entries.reserve(ttys.size());
  for (UsbTty& tty : ttys) {
    TtyEntry entry;
    entry.node = std::move(tty.node);
    entry.description = std::move(tty.product);
    entry.serial = std::move(tty.serial);
    entry.latencyAttribute = std::move(tty.latencyAttribute);
    const std::size_t channels = std::max<std::size_t>(interfacesWithTty[tty.usbSyspath].size(),
                                                       serialInterfaces[tty.usbSyspath]);
    if (channels > 1) {
      const std::string letter = ChannelLetter(tty.interfaceNumber);
      entry.description += " " + letter;
      entry.serial += letter;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

KX_STATUS ScanUsbTtys(std::vector<UsbTty>& out) {
  out.clear();
  UdevPtr context(udev_new());
  if (!context) return KX_INSUFFICIENT_RESOURCES;
  EnumeratePtr enumerate(udev_enumerate_new(context.get()));
  if (!enumerate) return KX_INSUFFICIENT_RESOURCES;
  int rc = udev_enumerate_add_match_subsystem(enumerate.get(), "tty");
  if (rc >= 0) rc = udev_enumerate_scan_devices(enumerate.get());
  if (rc < 0) return StatusFromErrno(-rc, ErrnoPhase::Io);

  udev_list_entry* item = nullptr;
  udev_list_entry_foreach(item, udev_enumerate_get_list_entry(enumerate.get())) {
    DevicePtr device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(item)));
    if (!device) continue;  // gone since the scan
    UsbTty tty;
    if (DescribeTty(context.get(), device.get(), tty)) out.push_back(std::move(tty));
  }
  return KX_OK;
}

KX_STATUS ListUsbTtys(std::vector<TtyEntry>& out) {
  std::vector<UsbTty> ttys;
  const KX_STATUS status = ScanUsbTtys(ttys);
  if (status != KX_OK) {
    out.clear();
    return status;
  }
  out = NameUsbTtys(std::move(ttys));
  return KX_OK;
}

}  // namespace kxlink::linuxtty
