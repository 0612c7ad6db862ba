#include "LockOrder.h"

#include <QtGlobal>

#include <atomic>

namespace {

thread_local int updateLockDepth = 0;

#ifdef NDEBUG
std::atomic<bool> enforcedOrder{false};
#else
std::atomic<bool> enforcedOrder{true};
#endif

} // namespace

LockOrder::UpdateLockHeld::UpdateLockHeld()
{
	++updateLockDepth;
}

LockOrder::UpdateLockHeld::~UpdateLockHeld()
{
	--updateLockDepth;
}

bool LockOrder::updateLockHeld()
{
	return updateLockDepth > 0;
}

void LockOrder::expectUpdateLockHeld(const char* where)
{
	if (enforcedOrder && updateLockDepth == 0) {
		qFatal("lock order: %s takes the clients lock and then the update lock, the reverse of the capture "
			   "thread's order; take the update lock first", where);
	}
}

void LockOrder::setEnforced(bool enforced)
{
	enforcedOrder = enforced;
}

bool LockOrder::enforced()
{
	return enforcedOrder;
}
