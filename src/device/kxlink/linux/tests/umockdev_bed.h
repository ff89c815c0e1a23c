// An emulated udev and tty world for the Linux backend's tests (umockdev):
// the test bed from testbed.umockdev with a pass-through ioctl handler on each
// emulated tty, so FIONREAD and TIOCEXCL behave as on a real tty.
#pragma once

#include <umockdev.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kxlinktest {

inline gboolean PassIoctlThrough(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
  int err = 0;
  GError* error = nullptr;
  const int result = umockdev_ioctl_client_execute(client, &err, &error);
  if (error != nullptr) {
    g_error_free(error);
    umockdev_ioctl_client_complete(client, -1, EIO);
    return TRUE;
  }
  umockdev_ioctl_client_complete(client, result, result < 0 ? err : 0);
  return TRUE;
}

inline bool RunningUnderUmockdev() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

class TestBed {
 public:
  TestBed() = default;
  ~TestBed() {
    for (UMockdevIoctlBase* handler : handlers_) g_object_unref(handler);
    if (bed_ != nullptr) g_object_unref(bed_);
  }
  TestBed(const TestBed&) = delete;
  TestBed& operator=(const TestBed&) = delete;

  // Loads the test bed and attaches the ioctl handlers; on failure returns
  // false with the reason in `error`.
  bool load(std::string& error) {
    bed_ = umockdev_testbed_new();
    GError* gerror = nullptr;
    if (!umockdev_testbed_add_from_file(bed_, KXLINK_TESTBED_FILE, &gerror)) {
      error = gerror != nullptr ? gerror->message : "cannot load the test bed";
      return false;
    }
    for (const char* node : {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3",
                             "/dev/ttyUSB4", "/dev/ttyACM0"}) {
      if (!attachIoctl(node, error)) return false;
    }
    return true;
  }

  // Plugs in the second module of SecondModuleText(), its ttys with ioctl
  // handlers; false with the reason in `error` on failure.
  bool addSecondModule(std::string& error) {
    GError* gerror = nullptr;
    if (!umockdev_testbed_add_from_string(bed_, SecondModuleText().c_str(), &gerror)) {
      error = gerror != nullptr ? gerror->message : "cannot add the second module";
      return false;
    }
    return attachIoctl("/dev/ttyUSB5", error) && attachIoctl("/dev/ttyUSB6", error);
  }

  // A second Tarvo-IC-II (serial TV2042), plugged in after the other devices
  // on the first bus: device 1-3 with interfaces 0 and 1 on ttyUSB5 and ttyUSB6.
  static std::string SecondModuleText() {
    const std::string usb = "/devices/pci0000:00/0000:00:14.0/usb1/1-3";
    std::string text = "P: " + usb +
                       "\nN: bus/usb/001/005\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
                       "E: DRIVER=usb\nA: busnum=1\nA: devnum=5\nA: idVendor=1209\n"
                       "A: idProduct=0001\nA: manufacturer=Tarvo\nA: product=Tarvo-IC-II\n"
                       "A: serial=TV2042\n\n";
    for (const int interface : {0, 1}) {
      const std::string tty = "ttyUSB" + std::to_string(5 + interface);
      const std::string port = usb + "/1-3:1." + std::to_string(interface);
      text += "P: " + port + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n" +
              "E: DRIVER=usb_serial_generic\nA: bInterfaceNumber=0" + std::to_string(interface) +
              "\nA: bInterfaceClass=ff\n\n";
      text += "P: " + port + "/" + tty + "\nE: SUBSYSTEM=usb-serial\n" +
              "E: DRIVER=usb_serial_generic\nA: port_number=0\nA: latency_timer=16\n\n";
      text += "P: " + port + "/" + tty + "/tty/" + tty + "\nN: " + tty +
              "\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/" + tty +
              "\nE: MAJOR=188\nE: MINOR=" + std::to_string(5 + interface) +
              "\nA: dev=188:" + std::to_string(5 + interface) + "\n\n";
    }
    return text;
  }

  UMockdevTestbed* get() const { return bed_; }

  // A pass-through ioctl handler on an emulated tty.
  bool attachIoctl(const char* node, std::string& error) {
    UMockdevIoctlBase* handler =
        UMOCKDEV_IOCTL_BASE(g_object_new(UMOCKDEV_TYPE_IOCTL_BASE, nullptr));
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(PassIoctlThrough), nullptr);
    handlers_.push_back(handler);
    GError* gerror = nullptr;
    if (!umockdev_testbed_attach_ioctl(bed_, node, handler, &gerror)) {
      error = gerror != nullptr ? gerror->message : "cannot attach an ioctl handler";
      return false;
    }
    return true;
  }
  // The far end of an emulated tty: what the device itself reads and writes.
  int farEnd(const char* node) const { return umockdev_testbed_get_dev_fd(bed_, node); }

 private:
  UMockdevTestbed* bed_ = nullptr;
  std::vector<UMockdevIoctlBase*> handlers_;
};

}  // namespace kxlinktest
