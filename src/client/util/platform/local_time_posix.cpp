#include <time.h>

#include "client/util/platform/local_time.hpp"

namespace sondex::client::util::platform {

void readLocalZone() { tzset(); }

void toLocalFields(std::time_t seconds, std::tm& fields, long& offsetSeconds) {
  localtime_r(&seconds, &fields);
  offsetSeconds = fields.tm_gmtoff;
}

void toUtcFields(std::time_t seconds, std::tm& fields) { gmtime_r(&seconds, &fields); }

}  // namespace sondex::client::util::platform
