// One routine per kxlink operation the meter uses. Every routine passes one
// module's handle and buffers to the library and hands back what the library
// reported; most of them report a failing status as a fault first.
#include "link/kxlink_unit.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "report/report.h"

namespace KXLinkUnit {

namespace {

// Messages of the statuses 1..17, in order.
constexpr std::array<std::string_view, 17> kStatusMessages = {
    " - Invalid Handle...",
    " - Device Not Found....",
    " - Device Not Opened...",
    " - General IO Error...",
    " - Insufficient Resources...",
    " - Invalid Parameter ...",
    " - Invalid baud rate ...",
    " Device not opened for erase  ...",
    " Device not opened for write ...",
    " - Failed to write ...",
    " - EEPROM read Failed ...",
    " - EEPROM write failed ...",
    " - EEPROM erase failed ...",
    " - EEPROM not present ...",
    " - EEPROM not programmed ...",
    " - invalid Arguments ...",
    " - other error  ...",
};

constexpr std::size_t kLastNameIndex = NameBufferSize - 1;

// Looks up the serial number or description of one device into the name
// buffer and cuts it at 49 characters when the lookup succeeded.
KX_STATUS ListText(Module& m, uint32_t index, uint32_t request) {
  // The library takes the index itself where it would otherwise take an address.
  void* indexArg = reinterpret_cast<void*>(static_cast<uintptr_t>(index));
  const KX_STATUS status = KX_ListDevices(indexArg, m.NameBuffer.data(), request);
  if (status == 0) m.NameBuffer[kLastNameIndex] = 0;
  return status;
}

}  // namespace

std::string_view StatusMessage(KX_STATUS status) {
  if (status < 1 || status > kStatusMessages.size()) return {};
  return kStatusMessages[status - 1];
}

std::string StatusErrorText(std::string_view routine, KX_STATUS status) {
  const std::string_view message = StatusMessage(status);
  if (message.empty()) return {};
  std::string text(routine);
  text += message;
  return text;
}

void ShowDeviceStatusError(const Module& m, std::string_view routine, KX_STATUS status) {
  if (!m.ErrorReportEnabled || status == 0) return;
  m.report(
      {std::string(routine), status, report::FaultKind::Driver, StatusErrorText(routine, status)});
}

std::string NameBufferToString(Module& m) {
  m.NameBuffer[kLastNameIndex] = 0;
  std::string text;
  for (char c : m.NameBuffer) {
    if (c == 0) break;
    text += c;
  }
  return text;
}

void StringToNameBuffer(Module& m, std::string_view text) {
  m.NameBuffer[0] = 0;
  const std::size_t n = std::min(text.size(), kLastNameIndex);
  std::copy_n(text.begin(), n, m.NameBuffer.begin());
  m.NameBuffer[n] = 0;
}

KX_STATUS GetKXDeviceCount(Module& m) {
  const KX_STATUS status = KX_ListDevices(&m.DeviceCount, nullptr, KX_LIST_NUMBER_ONLY);
  ShowDeviceStatusError(m, "GetKXDeviceCount", status);
  return status;
}

KX_STATUS GetKXDeviceSerialNo(Module& m, uint32_t index) {
  const KX_STATUS status = ListText(m, index, KX_LIST_BY_INDEX | KX_OPEN_BY_SERIAL_NUMBER);
  ShowDeviceStatusError(m, "GetKXDeviceSerialNo", status);
  return status;
}

KX_STATUS GetKXDeviceDescription(Module& m, uint32_t index) {
  return ListText(m, index, KX_LIST_BY_INDEX | KX_OPEN_BY_DESCRIPTION);
}

KX_STATUS Open_USB_Device_By_Serial_Number(Module& m, std::string_view serial) {
  StringToNameBuffer(m, serial);
  const KX_STATUS status =
      KX_OpenEx(m.NameBuffer.data(), KX_OPEN_BY_SERIAL_NUMBER, &m.DeviceHandle);
  ShowDeviceStatusError(m, "Open_USB_Device_By_Serial_Number", status);
  return status;
}

KX_STATUS Close_USB_Device(Module& m) {
  const KX_STATUS status = KX_Close(m.DeviceHandle);
  ShowDeviceStatusError(m, "KX_Close", status);
  return status;
}

bool USB_Device_Handle_Held(const Module& m) {
  uint32_t waiting = 0;
  return KX_GetQueueStatus(m.DeviceHandle, &waiting) != KX_INVALID_HANDLE;
}

KX_STATUS Get_USB_Device_QueueStatus(Module& m) {
  const KX_STATUS status = KX_GetQueueStatus(m.DeviceHandle, &m.RxQueueCount);
  ShowDeviceStatusError(m, "KX_GetQueueStatus", status);
  return status;
}

uint32_t Write_USB_Device_Buffer(Module& m, uint32_t count) {
  // The library reads `count` bytes from the transmit buffer, so never ask
  // for more than it holds.
  const uint32_t asked = std::min<uint32_t>(count, TxBufferSize);
  uint32_t written = 0;
  m.LastIoStatus = KX_Write(m.DeviceHandle, m.TxBuffer.data(), asked, &written);
  ShowDeviceStatusError(m, "KX_Write", m.LastIoStatus);
  return std::min(written, asked);
}

uint32_t Read_USB_Device_Buffer(Module& m, uint32_t count) {
  // The library writes up to `count` bytes into the receive buffer, so never
  // ask for more than it holds.
  const uint32_t asked = std::min<uint32_t>(count, RxBufferSize);
  // A one-byte read that fails without reporting a count reports that one byte.
  uint32_t got = asked == 1 ? 1 : 0;
  m.LastIoStatus = KX_Read(m.DeviceHandle, m.RxBuffer.data(), asked, &got);
  ShowDeviceStatusError(m, "KX_Read", m.LastIoStatus);
  // Callers take this many bytes from the receive buffer: never more than
  // were asked for.
  return std::min(got, asked);
}

KX_STATUS Set_USB_Device_LatencyTimer(Module& m, uint8_t latency) {
  return KX_SetLatencyTimer(m.DeviceHandle, latency);
}

int Get_USB_Device_ReadyDescriptor(const Module& m) {
  int fd = -1;
  if (KX_GetReadyDescriptor(m.DeviceHandle, &fd) != 0) return -1;
  return fd;
}

}  // namespace KXLinkUnit
