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
      UMockdevIoctlBase* handler =
          UMOCKDEV_IOCTL_BASE(g_object_new(UMOCKDEV_TYPE_IOCTL_BASE, nullptr));
      g_signal_connect(handler, "handle-ioctl", G_CALLBACK(PassIoctlThrough), nullptr);
      handlers_.push_back(handler);
      if (!umockdev_testbed_attach_ioctl(bed_, node, handler, &gerror)) {
        error = gerror != nullptr ? gerror->message : "cannot attach an ioctl handler";
        return false;
      }
    }
    return true;
  }

  UMockdevTestbed* get() const { return bed_; }
  // The far end of an emulated tty: what the device itself reads and writes.
  int farEnd(const char* node) const { return umockdev_testbed_get_dev_fd(bed_, node); }

 private:
  UMockdevTestbed* bed_ = nullptr;
  std::vector<UMockdevIoctlBase*> handlers_;
};

}  // namespace kxlinktest
