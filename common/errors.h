// Error numbers, their messages and the report row: values only, no stop and no output.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

/// An error number from 1 to 255; 0 means no error.
using Error = int;
inline constexpr Error kNoError = 0;

/// The error numbers the tools raise.
inline constexpr Error kIllegalFunctionCall = 5;
inline constexpr Error kOverflow = 6;
inline constexpr Error kOutOfStringSpace = 14;
inline constexpr Error kBadFileNameOrNumber = 52;
inline constexpr Error kFileNotFound = 53;
inline constexpr Error kBadFileMode = 54;
inline constexpr Error kFileAlreadyOpen = 55;
inline constexpr Error kDeviceIoError = 57;
inline constexpr Error kDiskFull = 61;
inline constexpr Error kInputPastEnd = 62;
inline constexpr Error kBadFileName = 64;
inline constexpr Error kTooManyFiles = 67;
inline constexpr Error kDeviceUnavailable = 68;
inline constexpr Error kPermissionDenied = 70;
inline constexpr Error kDiskNotReady = 71;
inline constexpr Error kDiskMediaError = 72;
inline constexpr Error kPathFileAccessError = 75;
inline constexpr Error kPathNotFound = 76;

/// The place in the code that an operation was called from; the report names it.
using Site = std::source_location;

/// The message of an error number; "Unprintable error" for a number without one.
std::string_view error_message(Error error);

/// The address of a call site: four upper-case hex digits, a colon, four more.
/// The same site gives the same address on every run.
std::string site_address(Site site);

/// The report row without the line ends around it:
/// message, " in ", "module ", the 8-character module field, " at address ", address.
std::string failure_report(Error error, std::string_view module_name, std::string_view address);
