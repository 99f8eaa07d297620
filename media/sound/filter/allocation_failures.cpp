// The test switch that makes make_object's next allocations fail.
#include "media/sound/filter/alloc.hpp"

#include <mutex>

namespace media::snd::graph {

#if ZENTIL_TEST_HOOKS
namespace {
// skip is how many allocations still pass before failures begin, and fail is how many failures
// remain; both are read and changed only under the lock.
struct failure_plan {
    std::mutex lock;
    int skip = 0;
    int fail = 0;
};

failure_plan& plan()
{
    static failure_plan p;
    return p;
}
}  // namespace

void fail_allocations(int count, int after)
{
    std::lock_guard<std::mutex> hold(plan().lock);
    plan().skip = after;
    plan().fail = count;
}

// skip is spent only while failures remain. For example, fail_allocations(2, 1) lets one object
// through, fails the next two, and then passes every later one until a new plan is set.
bool allocation_fails()
{
    std::lock_guard<std::mutex> hold(plan().lock);
    failure_plan& p = plan();
    if (p.fail <= 0)
        return false;
    if (p.skip > 0) {
        --p.skip;
        return false;
    }
    --p.fail;
    return true;
}
#endif

}  // namespace media::snd::graph
