#pragma once

#include <memory>
#include <vector>

// A handle to something that keeps running until cancelled (a repeating timer).
// Destroying the handle cancels it as well.
class Cancellable {
public:
    virtual ~Cancellable() = default;
    virtual void cancel() = 0;
};

using CancellableSet = std::vector<std::unique_ptr<Cancellable>>;

inline void cancelAll(CancellableSet& set)
{
    for (auto& item : set)
        item->cancel();
}
