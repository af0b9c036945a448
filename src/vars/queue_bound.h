// The write and one-shot queues hold at most this many entries that went through their search.
#pragma once

namespace k7 {
constexpr int kMaxQueueLength = 1024;
}
