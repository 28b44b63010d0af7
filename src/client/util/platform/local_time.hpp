#pragma once

#include <ctime>

namespace sondex::client::util::platform {

// The C library's calendar conversions, which differ by platform.

/// Reads the machine's time zone into the C library.
void readLocalZone();
/// `seconds` as local calendar fields; `offsetSeconds` receives the zone's offset east of UTC.
void toLocalFields(std::time_t seconds, std::tm& fields, long& offsetSeconds);
/// `seconds` as UTC calendar fields.
void toUtcFields(std::time_t seconds, std::tm& fields);

}  // namespace sondex::client::util::platform
