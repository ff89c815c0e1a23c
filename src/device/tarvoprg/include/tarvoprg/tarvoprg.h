/* tarvoprg: the programming library of the Tarvo-IC-II module.
 *
 * Four operations find a module, open it and load an FPGA configuration file
 * into it. Each returns 0 on success and a non-zero status otherwise. Behind
 * them sits a backend chosen once when the program starts. */
#ifndef TARVOPRG_TARVOPRG_H
#define TARVOPRG_TARVOPRG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the name of module `index` (1 = the first module) into name_buffer,
 * at most buffer_length bytes. */
int32_t GetTarvoICDeviceName(int32_t index, char* name_buffer, int32_t buffer_length);
/* Writes the serial number of the named module into serial_buffer. */
int32_t GetTarvoICDeviceSerialNumber(const char* device_name, int32_t index, char* serial_buffer,
                                     int32_t buffer_length);
/* Opens the module with this name and serial number and stores its handle. */
int32_t OpenSpecifiedTarvoICDevice(const char* device_name, const char* serial_number,
                                   uint32_t* handle);
/* Reads the configuration file and configures the module's FPGA with it. */
int32_t ProgramTarvoICDevice(uint32_t handle, const char* file_name);

#ifdef __cplusplus
}
#endif

#endif /* TARVOPRG_TARVOPRG_H */
