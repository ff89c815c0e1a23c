// The program's view of the programming library: one pass-through per
// operation, arguments in the library's order, status handed back unchanged.
#include "fpga/tarvo_prg_dll_unit.h"

#include "tarvoprg/tarvoprg.h"

namespace TarvoPrgDllUnit {

int32_t GetTarvoICDeviceName(int32_t index, char* nameBuffer, int32_t bufferLength) {
  return ::GetTarvoICDeviceName(index, nameBuffer, bufferLength);
}

int32_t GetTarvoICDeviceSerialNumber(const char* deviceName, int32_t index, char* serialBuffer,
                                     int32_t bufferLength) {
  return ::GetTarvoICDeviceSerialNumber(deviceName, index, serialBuffer, bufferLength);
}

int32_t OpenSpecifiedTarvoICDevice(const char* deviceName, const char* serialNumber,
                                   uint32_t* handle) {
  return ::OpenSpecifiedTarvoICDevice(deviceName, serialNumber, handle);
}

int32_t ProgramTarvoICDevice(uint32_t handle, const char* fileName) {
  return ::ProgramTarvoICDevice(handle, fileName);
}

}  // namespace TarvoPrgDllUnit
