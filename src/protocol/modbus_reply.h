// Whether a reply of the expected length and a good CRC answers the Modbus request it
// follows: same station and function, for a read the byte count the request expects, for
// a write the echoed address and value or quantity. A late answer to an earlier request,
// an exception reply or another device's answer must not reach the cache.
#pragma once

#include "core/Kestrovan_K7.h"

namespace k7 {

bool modbusReplyAnswers(const SendRecord& request, const quint8* reply, int length);

}  // namespace k7
