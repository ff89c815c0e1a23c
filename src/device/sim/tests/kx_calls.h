// Small wrappers around the kxlink C calls for the simulator's tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kxlink/kxlink.h"

namespace sim {

using Bytes = std::vector<uint8_t>;

inline std::string ListText(uint32_t index, uint32_t kind, KX_STATUS* status = nullptr) {
  std::array<char, KX_TEXT_SIZE + 1> buffer{};
  const KX_STATUS s = KX_ListDevices(reinterpret_cast<void*>(uintptr_t{index}), buffer.data(),
                                     KX_LIST_BY_INDEX | kind);
  if (status != nullptr) *status = s;
  return buffer.data();
}

inline uint32_t DeviceCount() {
  uint32_t count = 99;
  EXPECT_EQ(KX_ListDevices(&count, nullptr, KX_LIST_NUMBER_ONLY), KX_OK);
  return count;
}

inline KX_STATUS Open(const std::string& serial, KX_HANDLE* handle) {
  std::string copy = serial;
  return KX_OpenEx(copy.data(), KX_OPEN_BY_SERIAL_NUMBER, handle);
}

inline KX_STATUS Send(KX_HANDLE handle, Bytes bytes, uint32_t* written = nullptr) {
  uint32_t sent = 0;
  const KX_STATUS s = KX_Write(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), &sent);
  if (written != nullptr) *written = sent;
  return s;
}

inline uint32_t Waiting(KX_HANDLE handle) {
  uint32_t n = 12345;
  EXPECT_EQ(KX_GetQueueStatus(handle, &n), KX_OK);
  return n;
}

inline Bytes ReadAll(KX_HANDLE handle) {
  Bytes bytes(64);
  uint32_t got = 0;
  EXPECT_EQ(KX_Read(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), &got), KX_OK);
  bytes.resize(got);
  return bytes;
}

}  // namespace sim
