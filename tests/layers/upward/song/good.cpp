// A song source that only includes downwards.
#include "engine/engine.hpp"
#include "text/front.hpp"
