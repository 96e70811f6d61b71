#pragma once

#include <future>
#include <system_error>
#include <tuple>
#include <utility>

/** Frees what it is given on a thread of its own, beside whatever the
    caller does next; the future waits for that (assigning to it again and
    destroying it do). Where no thread can be started it is freed here.
    Large results (tens of thousands of strings or trees) cost milliseconds
    to free, which a scan would otherwise spend with the store idle. */
template <typename... Things>
std::future<void> freeBeside (Things&&... things)
{
    try
    {
        return std::async (std::launch::async, [gone = std::make_tuple (std::forward<Things> (things)...)]() mutable {
            // freed in here: the task itself is kept by the future, which
            // its owner lets go of on its own thread
            [[maybe_unused]] const auto last = std::move (gone);
        });
    }
    catch (const std::system_error&)
    {
        return {};
    }
}
