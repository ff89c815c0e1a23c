// The thin layer over the kxlink driver library: one routine per operation the
// meter needs, on one module's handle and fixed transfer buffers, and a fault
// for a failing status.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kxlink/kxlink.h"
#include "link/module.h"

namespace KXLinkUnit {

using Freq_Cnt::Module;

// The message of a status ("" outside 1..17), and the text of its error box:
// the routine name followed directly by the message ("" outside 1..17).
std::string_view StatusMessage(KX_STATUS status);
std::string StatusErrorText(std::string_view routine, KX_STATUS status);

// A driver fault of `routine` for a failing status, unless the module's
// reports are switched off.
void ShowDeviceStatusError(const Module& m, std::string_view routine, KX_STATUS status);
std::string NameBufferToString(Module& m);
void StringToNameBuffer(Module& m, std::string_view text);

KX_STATUS GetKXDeviceCount(Module& m);
KX_STATUS GetKXDeviceSerialNo(Module& m, uint32_t index);
KX_STATUS GetKXDeviceDescription(Module& m, uint32_t index);
KX_STATUS Open_USB_Device_By_Serial_Number(Module& m, std::string_view serial);
KX_STATUS Close_USB_Device(Module& m);
// Whether the driver still holds the module's handle: any answer but
// KX_INVALID_HANDLE to a query of its receive queue. Reports nothing and
// changes nothing in the module.
bool USB_Device_Handle_Held(const Module& m);
KX_STATUS Get_USB_Device_QueueStatus(Module& m);
uint32_t Write_USB_Device_Buffer(Module& m, uint32_t count);
uint32_t Read_USB_Device_Buffer(Module& m, uint32_t count);
KX_STATUS Set_USB_Device_LatencyTimer(Module& m, uint8_t latency);
// The open device's readiness descriptor (KX_GetReadyDescriptor), or -1.
int Get_USB_Device_ReadyDescriptor(const Module& m);

}  // namespace KXLinkUnit
