// Requests built and not yet retired. The head is the request on the line; the host keeps a
// pointer to its record until the reply is judged. A retired node is kept for the next
// request, so the exchange loop allocates nothing per exchange.
#pragma once

#include "core/Kestrovan_K7.h"

#include <memory>
#include <vector>

namespace k7 {

// `modbusFramed` says whether the reply must echo the Modbus request (relay peers answer in
// their own way).
struct PendingRequest {
    SendRecord record;
    bool modbusFramed = false;
};

class SendList {
public:
    bool isEmpty() const { return nodes.empty(); }
    int size() const { return static_cast<int>(nodes.size()); }
    PendingRequest& first() { return *nodes.front(); }
    PendingRequest& last() { return *nodes.back(); }

    // The node the next request is built in; it joins the list with appendSpare().
    PendingRequest& spareNode() {
        if (!spare) spare = std::make_unique<PendingRequest>();
        return *spare;
    }
    void appendSpare() {
        spareNode();
        nodes.push_back(std::move(spare));
    }
    void removeFirst() {
        spare = std::move(nodes.front());
        nodes.erase(nodes.begin());
    }
    void clear() {
        if (!nodes.empty()) spare = std::move(nodes.front());
        nodes.clear();
    }

private:
    std::vector<std::unique_ptr<PendingRequest>> nodes;
    std::unique_ptr<PendingRequest> spare;
};

}  // namespace k7
