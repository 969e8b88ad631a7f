// The one instance of a process-wide service: created on the first call of
// get() and never destroyed; existing() tells whether it has been created
// (the way out only tears down what exists). A service makes its
// constructor private and befriends ProcessWide<itself>.
#pragma once

#include <atomic>

template <typename Service>
class ProcessWide {
public:
    static Service& get() {
        static Service* created = [] {
            auto* service = new Service();
            existing_ = service;
            return service;
        }();
        return *created;
    }
    static Service* existing() { return existing_.load(); }

private:
    static inline std::atomic<Service*> existing_{nullptr};
};
