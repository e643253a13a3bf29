// Work of many items that are made independently of each other and then used
// one after another in order: the lines of a chart's series, thinned from
// their stores and then drawn into one image, the topmost last.
#pragma once

#include <functional>

// Makes the items 0 to count - 1 with `make` and hands each to `use`, in
// order, on the calling thread. With `together`, a thread of the global
// thread pool makes items too (when the machine has more than one processor
// and a pool thread is free at once), while the calling
// thread uses those made and makes the rest, so that making and using
// overlap and the making is shared: `make` must then be safe to call for
// different items at the same time, and `use` of an item sees all that its
// `make` did. Returns the processor time spent in `make` on all threads
// together, in seconds: the work of making, whatever else the machine did
// meanwhile.
double MakeAndUseInOrder(int count, const std::function<void(int)>& make, const std::function<void(int)>& use,
                         bool together);
