// Calendar times as the spooler reports them (SYSTEMTIME, fields in UTC unless said
// otherwise) and 100-nanosecond counts since 1601-01-01 (FILETIME), with the conversions
// between them and between UTC and local time, plus this computer's name.
#pragma once

#include <cstdint>
#include <string>

struct SYSTEMTIME
{
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;  // 0 = Sunday
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

struct FILETIME
{
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
};

// False (ERROR_INVALID_PARAMETER) for a field out of range or a date before 1601.
bool SystemTimeToFileTime(const SYSTEMTIME* time, FILETIME* fileTime);
bool FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* time);
// Shifts by the local time zone's offset at that instant (TZ and the zone database).
bool FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);

// The machine's short name (the host name up to its first dot) in buffer, which holds
// *size units including the terminator. On success *size is the length without terminator;
// when the buffer is too small, false with ERROR_BUFFER_OVERFLOW and *size the units needed.
bool GetComputerName(char16_t* buffer, uint32_t* size);
