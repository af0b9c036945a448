// The per-range count beside the write queue must never change a result: random operations
// against a plain list that searches every entry, as the queue's rules say.
#include "vars/write_queue.h"

#include <gtest/gtest.h>

#include <random>

namespace {

bool sameRange(const PlcVar& a, const PlcVar& b) {
    return a.station == b.station && a.areaType == b.areaType && a.address == b.address &&
           a.count == b.count;
}

int referenceEnqueue(QList<PlcVar>& queue, const PlcVar& var, int mode) {
    if (mode == 1 || queue.size() < 2) {
        queue.append(var);
        return queue.size();
    }
    for (int i = 1; i < queue.size(); ++i) {
        if (sameRange(queue.at(i), var)) {
            queue[i] = var;
            return queue.size();
        }
    }
    if (queue.size() < k7::kMaxQueueLength) queue.append(var);
    return queue.size();
}

TEST(WriteQueueIndex, RandomOperationsMatchAFullSearch) {
    std::mt19937 random(11);
    k7::WriteQueue queue;
    QList<PlcVar> reference;
    for (int step = 0; step < 40000; ++step) {
        const unsigned op = random() % 100;
        if (op < 80) {
            PlcVar var;
            var.station = static_cast<int>(random() % 3);
            var.areaType = 3;
            var.address = 2 * static_cast<int>(random() % 40);  // few ranges: many replacements
            var.count = 1 + static_cast<int>(random() % 2);
            var.requestId = step;
            const int mode = random() % 20 == 0 ? 1 : 0;
            ASSERT_EQ(k7::enqueueWrite(queue, var, mode), referenceEnqueue(reference, var, mode)) << step;
        } else if (op < 95) {
            if (!reference.isEmpty()) {
                queue.removeFirst();
                reference.removeFirst();
            }
        } else if (op < 99) {
            const int station = static_cast<int>(random() % 3);
            auto ofStation = [station](const PlcVar& v) { return v.station == station; };
            queue.removeIf(ofStation);
            reference.erase(std::remove_if(reference.begin(), reference.end(), ofStation), reference.end());
        } else {
            queue.clear();
            reference.clear();
        }
        ASSERT_EQ(queue.size(), reference.size()) << step;
        if (!reference.isEmpty()) ASSERT_EQ(queue.last().requestId, reference.last().requestId) << step;
    }
    const QList<PlcVar>& entries = queue;
    for (int i = 0; i < reference.size(); ++i) EXPECT_EQ(entries.at(i).requestId, reference.at(i).requestId);
}

}  // namespace
