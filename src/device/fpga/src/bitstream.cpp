// Loads the counter's gateware into the module's FPGA through the
// programming library.
#include "fpga/bitstream.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "report/report.h"
#include "tarvoprg/tarvoprg.h"

namespace Freq_Cnt {
namespace {

constexpr int32_t kBufferLength = 50;
constexpr int32_t kFirstModule = 1;
constexpr int32_t kSerialIndex = 0;
constexpr char kBlank = ' ';

using TextBuffer = std::array<char, kBufferLength>;

// A buffer's text: everything up to the first zero byte, or the whole buffer
// (trailing blanks included) when the library left no zero in it.
std::string BufferText(const TextBuffer& buffer) {
  return std::string(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
}

// A relative name is resolved against the working directory; a directory of
// that name is not a file, a symbolic link to a regular file is.
bool RegularFileExists(const std::string& name) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(std::filesystem::path(name), ignored);
}

// The name of module `index` (1 = the first) and the serial number at
// `serialIndex` among the modules of that name, or the library's status.
struct Found {
  int32_t status = 0;
  std::string name;
  std::string serial;
};

Found Lookup(int32_t index, int32_t serialIndex) {
  TextBuffer nameBuffer;
  TextBuffer serialBuffer;
  nameBuffer.fill(kBlank);
  serialBuffer.fill(kBlank);
  Found found;
  found.status = ::GetTarvoICDeviceName(index, nameBuffer.data(), kBufferLength);
  if (found.status != 0) return found;
  found.name = BufferText(nameBuffer);
  found.status = ::GetTarvoICDeviceSerialNumber(found.name.c_str(), serialIndex,
                                                serialBuffer.data(), kBufferLength);
  if (found.status == 0) found.serial = BufferText(serialBuffer);
  return found;
}

// The module with serial number `serial`: every name the library lists, and
// every serial number under each name, until one matches or the lists end.
Found LookupSerial(std::string_view serial) {
  constexpr int32_t kMostModules = 64;
  Found last;
  for (int32_t index = kFirstModule; index <= kMostModules; ++index) {
    for (int32_t serialIndex = kSerialIndex; serialIndex < kMostModules; ++serialIndex) {
      last = Lookup(index, serialIndex);
      if (last.status != 0) break;
      if (last.serial == serial) return last;
    }
    if (last.name.empty()) break;  // no module of this index
  }
  if (last.status == 0) last.status = 1;
  return last;
}

// Name lookup, serial lookup, open and programming, stopping at the first
// non-zero status, which is returned.
int32_t FindOpenAndProgram(const std::string& fileName, std::string_view serial) {
  const Found found = serial.empty() ? Lookup(kFirstModule, kSerialIndex) : LookupSerial(serial);
  if (found.status != 0) return found.status;
  uint32_t handle = 0;
  const int32_t status =
      ::OpenSpecifiedTarvoICDevice(found.name.c_str(), found.serial.c_str(), &handle);
  if (status != 0) return status;
  return ::ProgramTarvoICDevice(handle, fileName.c_str());
}

}  // namespace

bool ConfigureFpga(std::string_view fileName, std::string_view serial, report::Listener* listener) {
  const std::string file(fileName);
  if (!RegularFileExists(file)) {
    report::Deliver(listener, {"ConfigureFpga", 0, report::FaultKind::ConfigurationFileMissing,
                               std::string(MissingFileText)});
    return false;
  }
  if (const int32_t status = FindOpenAndProgram(file, serial); status != 0) {
    report::Deliver(listener, {"ConfigureFpga", status, report::FaultKind::NoModule,
                               std::string(MissingModuleText)});
    return false;
  }
  return true;
}

}  // namespace Freq_Cnt
