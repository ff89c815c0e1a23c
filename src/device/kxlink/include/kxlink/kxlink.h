/* kxlink: the USB driver library of the Tarvo-IC-II module.
 *
 * A small C interface over a backend that is chosen once when the program
 * starts (the simulated module, or the Linux USB-serial backend). Every
 * operation returns a status: 0 for success, 1 to 17 as listed below. */
#ifndef KXLINK_KXLINK_H
#define KXLINK_KXLINK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t KX_STATUS;
typedef uint32_t KX_HANDLE;

enum {
  KX_OK = 0,
  KX_INVALID_HANDLE = 1,
  KX_DEVICE_NOT_FOUND = 2,
  KX_DEVICE_NOT_OPENED = 3,
  KX_IO_ERROR = 4,
  KX_INSUFFICIENT_RESOURCES = 5,
  KX_INVALID_PARAMETER = 6,
  KX_INVALID_BAUD_RATE = 7,
  KX_DEVICE_NOT_OPENED_FOR_ERASE = 8,
  KX_DEVICE_NOT_OPENED_FOR_WRITE = 9,
  KX_FAILED_TO_WRITE_DEVICE = 10,
  KX_EEPROM_READ_FAILED = 11,
  KX_EEPROM_WRITE_FAILED = 12,
  KX_EEPROM_ERASE_FAILED = 13,
  KX_EEPROM_NOT_PRESENT = 14,
  KX_EEPROM_NOT_PROGRAMMED = 15,
  KX_INVALID_ARGS = 16,
  KX_OTHER_ERROR = 17
};

/* Request words of KX_ListDevices and KX_OpenEx. */
#define KX_LIST_NUMBER_ONLY 0x80000000u
#define KX_LIST_BY_INDEX 0x40000000u
#define KX_OPEN_BY_SERIAL_NUMBER 1u
#define KX_OPEN_BY_DESCRIPTION 2u
/* Not part of the vendor-style set: with KX_LIST_BY_INDEX, where the system
 * reaches the device (its device node), for listings shown to the user. */
#define KX_LIST_LOCATION 4u

/* Serial numbers and descriptions are at most 49 characters plus a zero. */
#define KX_TEXT_SIZE 50

/* KX_LIST_NUMBER_ONLY: arg1 is a uint32_t* that receives the device count, arg2 is null.
 * KX_LIST_BY_INDEX | KX_OPEN_BY_SERIAL_NUMBER (or | KX_OPEN_BY_DESCRIPTION, | KX_LIST_LOCATION):
 * arg1 is the device index itself (cast to a pointer), arg2 points to a buffer of KX_TEXT_SIZE
 * bytes that receives the text; nothing is ever written past those 50 bytes. */
KX_STATUS KX_ListDevices(void* arg1, void* arg2, uint32_t flags);
/* Opens the device whose serial number is the zero-terminated text at arg (flags
 * KX_OPEN_BY_SERIAL_NUMBER) and stores its handle. */
KX_STATUS KX_OpenEx(void* arg, uint32_t flags, KX_HANDLE* handle);
KX_STATUS KX_Close(KX_HANDLE handle);
/* Number of received bytes waiting to be read. */
KX_STATUS KX_GetQueueStatus(KX_HANDLE handle, uint32_t* rx_bytes);
KX_STATUS KX_Write(KX_HANDLE handle, void* buffer, uint32_t count, uint32_t* written);
/* Places up to count received bytes at buffer; *got never exceeds count. */
KX_STATUS KX_Read(KX_HANDLE handle, void* buffer, uint32_t count, uint32_t* got);
KX_STATUS KX_SetLatencyTimer(KX_HANDLE handle, uint8_t latency_ms);
/* Not part of the vendor-style set: a file descriptor that can be polled for input.
 * It becomes readable when received bytes may be waiting; the caller must not read
 * from it or close it. */
KX_STATUS KX_GetReadyDescriptor(KX_HANDLE handle, int* fd);

#ifdef __cplusplus
}
#endif

#endif /* KXLINK_KXLINK_H */
