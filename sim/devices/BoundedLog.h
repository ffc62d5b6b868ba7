// What a model records of software's accesses, for tests to read: the latest entries only
// (at least kKept once that many were written, never more than twice as many), so a long run
// keeps flat memory. Dropping the older half at once keeps a record's cost constant.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace vsoc {

template <class T, std::size_t kKept = 4096>
class BoundedLog {
public:
    static constexpr std::size_t kKeptEntries = kKept;

    void push_back(T entry)
    {
        if (entries_.size() == 2 * kKept)
            entries_.erase(entries_.begin(), entries_.begin() + kKept);
        entries_.push_back(std::move(entry));
    }
    void clear() { entries_.clear(); }
    // Oldest first.
    const std::vector<T>& entries() const { return entries_; }

private:
    std::vector<T> entries_;
};

}  // namespace vsoc
