#include "protocol/modbus_reply.h"

#include "protocol/byte_codec.h"

#include <cstring>

namespace k7 {
namespace {
constexpr int kEchoedBytes = 6;  // station, function, address, value or quantity
}

bool modbusReplyAnswers(const SendRecord& request, const quint8* reply, int length) {
    const QByteArray& frame = request.frame;
    if (frame.size() < kEchoedBytes || length < 3) return false;
    const quint8* sent = bytesOf(frame);
    if (reply[0] != sent[0] || reply[1] != sent[1]) return false;
    const int function = sent[1];
    if (function >= 1 && function <= 4) return reply[2] == request.replyDataLength;
    return length >= kEchoedBytes && std::memcmp(reply, sent, kEchoedBytes) == 0;
}

}  // namespace k7
