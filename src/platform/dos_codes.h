// The numbers DOS answers with: its error codes (the carry flag and AX, and
// function 59h's extended error), the critical codes interrupt 24h is handed,
// and the device information words of the standard devices.
#pragma once

#include <cstdint>

namespace morval::dos {

// DOS error codes that the file layer tells apart.
constexpr std::uint16_t kInvalidFunction = 1;
constexpr std::uint16_t kFileNotFound = 2;
constexpr std::uint16_t kPathNotFound = 3;
constexpr std::uint16_t kNoFreeHandle = 4;
constexpr std::uint16_t kAccessDenied = 5;
constexpr std::uint16_t kInvalidHandle = 6;
constexpr std::uint16_t kArenaTrashed = 7;
constexpr std::uint16_t kNotEnoughMemory = 8;
constexpr std::uint16_t kInvalidFormat = 0x0B;  // a program that cannot be loaded
constexpr std::uint16_t kInvalidAccessCode = 0x0C;
constexpr std::uint16_t kInvalidDrive = 15;
constexpr std::uint16_t kSharingViolation = 0x20;
constexpr std::uint16_t kLockViolation = 0x21;
// DOS's "invalid disk change" (22h): the disk is no longer the one the
// open files were on. Here a file is no longer as the run read it: another
// program changed it meanwhile, and a copy over it would lose that.
constexpr std::uint16_t kChangedMeanwhile = 0x22;
// DOS 4's "handle disk full": a disk that filled up where no byte count can
// tell it (a close, a zero-length write, a copy).
constexpr std::uint16_t kDiskFull = 0x27;
constexpr std::uint16_t kFileExists = 0x50;
constexpr std::uint16_t kDirectoryFull = 0x52;

// Critical codes (interrupt 24h).
constexpr std::uint8_t kWriteProtected = 0x00;
constexpr std::uint8_t kUnknownUnit = 0x01;
constexpr std::uint8_t kDriveNotReady = 0x02;
constexpr std::uint8_t kUnknownMedia = 0x07;
constexpr std::uint8_t kOutOfPaper = 0x09;
constexpr std::uint8_t kWriteFault = 0x0A;
constexpr std::uint8_t kGeneralFailure = 0x0C;

// Function 59h reports a critical error as 13h plus its critical code.
constexpr std::uint16_t kFirstCriticalExtendedError = 0x13;
constexpr std::uint16_t kLastCriticalExtendedError = 0x1F;  // general failure
constexpr std::uint16_t extendedErrorOfCritical(std::uint8_t criticalCode) {
  return static_cast<std::uint16_t>(kFirstCriticalExtendedError + criticalCode);
}

// Device information word (function 4400h).
constexpr std::uint16_t kDeviceIsCharacter = 0x0080;  // bit 7
constexpr std::uint16_t kDeviceConsoleIn = 0x0001;    // bit 0
constexpr std::uint16_t kDeviceConsoleOut = 0x0002;   // bit 1
constexpr std::uint16_t kDeviceRaw = 0x0020;          // bit 5
// The words DOS gives the console (CON), the NUL device and the other
// character devices (a serial port, a printer, the clock).
constexpr std::uint16_t kConsoleDeviceWord = 0x80D3;
constexpr std::uint16_t kNulDeviceWord = 0x8084;
constexpr std::uint16_t kOtherDeviceWord = 0x80C0;
// A file on drive A: bit 7 clear, drive number 0.
constexpr std::uint16_t kDiskFileDeviceWord = 0x0000;

// The word of a disk file: its drive (0 = A:) in bits 0-5.
constexpr std::uint16_t diskFileWord(int drive) { return static_cast<std::uint16_t>(drive & 0x3F); }
// A device's word after function 4401h: the low byte is the one given, the
// high byte stays the device's.
constexpr std::uint16_t withDeviceBits(std::uint16_t word, std::uint16_t given) {
  return static_cast<std::uint16_t>((word & 0xFF00) | (given & 0x00FF));
}

}  // namespace morval::dos
