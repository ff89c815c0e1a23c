// A stand-in for the maker's programming library, built only for the tests.
// It exports the four operations and records every call, with its arguments,
// in a log the test reads back through FakeMakerLog(). The texts it writes
// are left without a closing zero, the way a library may fill a buffer.
// Built a second time without ProgramTarvoICDevice, as a library that lacks
// one of the operations.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr char kName[] = "Fake-IC-II";
constexpr char kSerial[] = "FK0001";
constexpr uint32_t kHandle = 0xBEEF0001u;

std::string g_log;
int32_t g_status[4] = {0, 0, 0, 0};

void Record(const std::string& line) {
  g_log += line + "\n";
}

std::string Text(const char* text) {
  return text != nullptr ? "[" + std::string(text) + "]" : "null";
}

// Copies the text into the buffer without a terminating zero.
void FillUnterminated(char* buffer, int32_t length, const char* text) {
  if (buffer == nullptr || length <= 0) return;
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): unterminated on purpose, as said above
  std::memcpy(buffer, text, std::min<size_t>(std::strlen(text), static_cast<size_t>(length)));
}

}  // namespace

extern "C" {

int32_t GetTarvoICDeviceName(int32_t index, char* name_buffer, int32_t buffer_length) {
  Record("GetTarvoICDeviceName index=" + std::to_string(index) +
         " length=" + std::to_string(buffer_length));
  if (g_status[0] == 0) FillUnterminated(name_buffer, buffer_length, kName);
  return g_status[0];
}

int32_t GetTarvoICDeviceSerialNumber(const char* device_name, int32_t index, char* serial_buffer,
                                     int32_t buffer_length) {
  Record("GetTarvoICDeviceSerialNumber name=" + Text(device_name) +
         " index=" + std::to_string(index) + " length=" + std::to_string(buffer_length));
  if (g_status[1] == 0) FillUnterminated(serial_buffer, buffer_length, kSerial);
  return g_status[1];
}

int32_t OpenSpecifiedTarvoICDevice(const char* device_name, const char* serial_number,
                                   uint32_t* handle) {
  Record("OpenSpecifiedTarvoICDevice name=" + Text(device_name) + " serial=" + Text(serial_number));
  if (g_status[2] == 0 && handle != nullptr) *handle = kHandle;
  return g_status[2];
}

#ifndef FAKE_MAKER_WITHOUT_PROGRAM
int32_t ProgramTarvoICDevice(uint32_t handle, const char* file_name) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(handle));
  Record(std::string("ProgramTarvoICDevice handle=") + hex + " file=" + Text(file_name));
  return g_status[3];
}
#endif  // FAKE_MAKER_WITHOUT_PROGRAM

// --- for the tests only ----------------------------------------------------

const char* FakeMakerLog() {
  return g_log.c_str();
}

// Forgets the log and lets every operation succeed again.
void FakeMakerReset() {
  g_log.clear();
  for (int32_t& status : g_status) status = 0;
}

// The status operation `op` (0 name, 1 serial, 2 open, 3 program) returns.
void FakeMakerSetStatus(int32_t op, int32_t status) {
  if (op >= 0 && op < 4) g_status[op] = status;
}

}  // extern "C"
