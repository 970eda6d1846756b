#include "platform/Host.h"

#include <algorithm>

namespace orbix {

static float adjusted(float start, float now)
{
    return now < start ? now + 86400.0f : now;
}

float elapsedSince(float start, float now)
{
    return adjusted(start, now) - start;
}

bool hasElapsed(float start, float seconds, float now)
{
    return start + seconds <= adjusted(start, now);
}

double remainingOf(float start, float seconds, float now)
{
    // Same float arithmetic as hasElapsed(), so "not elapsed" always leaves a positive time.
    const float left = (start + seconds) - adjusted(start, now);
    return left > 0.0f ? double(left) : 0.0;
}

} // namespace orbix
