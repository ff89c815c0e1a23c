// Pass-throughs to the programming library, arguments in the library's order.
#pragma once

#include <cstdint>

namespace TarvoPrgDllUnit {

int32_t GetTarvoICDeviceName(int32_t index, char* nameBuffer, int32_t bufferLength);
int32_t GetTarvoICDeviceSerialNumber(const char* deviceName, int32_t index, char* serialBuffer,
                                     int32_t bufferLength);
int32_t OpenSpecifiedTarvoICDevice(const char* deviceName, const char* serialNumber,
                                   uint32_t* handle);
int32_t ProgramTarvoICDevice(uint32_t handle, const char* fileName);

}  // namespace TarvoPrgDllUnit
