#include "engine/connection.h"

#include "fpga/bitstream.h"
#include "link/transport.h"

namespace engine {

bool ConfigureModule(Freq_Cnt::Module& m, std::string_view file) {
  const auto attempt = [&] { return Freq_Cnt::ConfigureFpga(file, m.WantedSerial, m.listener); };
  bool configured = attempt();
  if (!configured) {
    m.DeviceName = SecondDeviceName;
    configured = attempt();
  }
  if (!configured) {
    m.DeviceName = ThirdDeviceName;
    configured = attempt();
  }
  m.FpgaConfigured = configured;
  return configured;
}

bool OpenChannelA(Freq_Cnt::Module& m) {
  Freq_Cnt::OpenChannelByDescription(m, m.DeviceName);
  if (!m.DescriptionMatched) {
    m.DeviceName = SecondDeviceName;
    Freq_Cnt::OpenChannelByDescription(m, m.DeviceName);
  }
  if (!m.DescriptionMatched) {
    m.DeviceName = ThirdDeviceName;
    Freq_Cnt::OpenChannelByDescription(m, m.DeviceName);
  }
  Freq_Cnt::ReceiveAvailable(m);
  return m.ChannelOpen;
}

}  // namespace engine
