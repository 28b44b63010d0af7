#include <time.h>

#include "client/util/platform/local_time.hpp"

namespace sondex::client::util::platform {

void readLocalZone() { _tzset(); }

void toLocalFields(std::time_t seconds, std::tm& fields, long& offsetSeconds) {
  localtime_s(&fields, &seconds);
  // The local fields read as if they were UTC, less the instant itself, give the offset.
  std::tm copy = fields;
  offsetSeconds = static_cast<long>(_mkgmtime(&copy) - seconds);
}

void toUtcFields(std::time_t seconds, std::tm& fields) { gmtime_s(&fields, &seconds); }

}  // namespace sondex::client::util::platform
