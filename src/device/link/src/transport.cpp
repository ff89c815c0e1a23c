// The byte channel to a module's channel A, built on the KXLinkUnit routines.
#include "link/transport.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "link/kxlink_unit.h"
#include "report/report.h"

namespace Freq_Cnt {
namespace {

using namespace KXLinkUnit;

// The index of the first device described as `wanted` whose serial number is
// the module's wanted one followed by the channel's letter. The description
// lookups report nothing; a failing serial lookup reports its fault.
std::optional<uint32_t> FindBySerial(Module& m, const std::string& wanted) {
  const std::string serial = m.WantedSerial + "A";
  for (int32_t i = 0; i < m.DeviceCount; ++i) {
    const auto index = static_cast<uint32_t>(i);
    if (GetKXDeviceDescription(m, index) != 0 || NameBufferToString(m) != wanted) continue;
    if (GetKXDeviceSerialNo(m, index) == 0 && NameBufferToString(m) == serial) return index;
  }
  return std::nullopt;
}

// The index of the device described as `wanted`, searched in index order;
// the last index always ends the search, and a miss reports the description
// found there.
std::optional<uint32_t> FindByDescription(Module& m, const std::string& wanted) {
  std::string current;
  int32_t found = 0;
  for (int32_t i = 0; i < m.DeviceCount; ++i) {
    const bool last = i == m.DeviceCount - 1;
    if (GetKXDeviceDescription(m, static_cast<uint32_t>(i)) != 0) {
      if (last) return std::nullopt;
      continue;
    }
    current = NameBufferToString(m);
    if (last || current == wanted) {
      found = i;
      break;
    }
  }
  if (current != wanted) {
    m.report({"OpenChannelByDescription", 0, report::FaultKind::NotFound,
              wanted + " Not Found ... " + current});
    return std::nullopt;
  }
  if (GetKXDeviceSerialNo(m, static_cast<uint32_t>(found)) != 0) return std::nullopt;
  return static_cast<uint32_t>(found);
}

}  // namespace

bool OpenChannelByDescription(Module& m, std::string_view moduleName) {
  m.ChannelOpen = false;
  m.DescriptionMatched = false;

  std::string wanted(moduleName);
  wanted += ChannelSuffix;

  if (GetKXDeviceCount(m) != 0) return false;

  std::optional<uint32_t> found;
  if (m.WantedSerial.empty()) {
    found = FindByDescription(m, wanted);
  } else {
    found = FindBySerial(m, wanted);
    if (!found) {
      m.report({"OpenChannelByDescription", 0, report::FaultKind::NotFound,
                wanted + " Not Found ... serial number " + m.WantedSerial});
    }
  }
  if (!found) return false;
  // The serial lookup of the device found left its serial number in the name
  // buffer.
  const std::string serial = NameBufferToString(m);
  // A device that an earlier call left open (its first queue query failed, or
  // closing it failed) is closed before opening again: the driver refuses to
  // open a device twice, and reconnecting would otherwise fail until the
  // module is unplugged. A handle is closed once: the drivers release a
  // handle whose close failed because the device had gone, and closing it
  // again would only report it invalid, at every try to reconnect.
  if (m.DeviceLeftOpen && !USB_Device_Handle_Held(m)) m.DeviceLeftOpen = false;
  if (m.DeviceLeftOpen && Close_USB_Device(m) == 0) m.DeviceLeftOpen = false;
  if (Open_USB_Device_By_Serial_Number(m, serial) != 0) return false;
  m.DeviceLeftOpen = true;

  // The device is open from here on, even if the first queue query fails.
  if (Get_USB_Device_QueueStatus(m) != 0) return true;

  m.ChannelOpen = true;
  Set_USB_Device_LatencyTimer(m, 1);
  m.DescriptionMatched = true;
  m.OpenSerial = serial;
  if (!m.OpenSerial.empty() && m.OpenSerial.back() == 'A') m.OpenSerial.pop_back();
  return true;
}

void CloseChannel(Module& m) {
  if (m.ChannelOpen && Close_USB_Device(m) == 0) m.DeviceLeftOpen = false;
  m.ChannelOpen = false;
  m.report({"CloseChannel", m.LastIoStatus, report::FaultKind::ModuleLost,
            "the module was lost: channel A is closed"});
}

void QueueByte(Module& m, uint8_t b) {
  if (!m.ChannelOpen) return;
  // A full buffer drops the byte rather than write past its end.
  if (m.TxCount < 0 || static_cast<std::size_t>(m.TxCount) >= TxBufferSize) return;
  m.TxBuffer[static_cast<std::size_t>(m.TxCount)] = b;
  ++m.TxCount;
}

void SendQueued(Module& m, uint32_t n) {
  if (m.ChannelOpen) {
    const uint32_t asked = std::min<uint32_t>(n, TxBufferSize);
    const uint32_t written = Write_USB_Device_Buffer(m, asked);
    // The queue cannot hold fewer than no bytes, whatever a write of more than was
    // queued reports.
    m.TxCount = static_cast<int32_t>(
        std::max<int64_t>(0, static_cast<int64_t>(m.TxCount) - static_cast<int64_t>(written)));
  }
  if (m.LastIoStatus != 0) {
    CloseChannel(m);
    m.TxCount = 0;
  }
}

uint32_t ReceiveAvailable(Module& m) {
  if (!m.ChannelOpen || m.LastIoStatus != 0) return 0;
  if (Get_USB_Device_QueueStatus(m) != 0) {
    CloseChannel(m);
    return 0;
  }
  if (m.RxQueueCount == 0) return 0;
  // Whatever does not fit in the receive buffer stays queued for the next call.
  return Read_USB_Device_Buffer(m, std::min<uint32_t>(m.RxQueueCount, RxBufferSize));
}

}  // namespace Freq_Cnt
