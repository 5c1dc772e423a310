// A front-end header that reaches up to the songs and across to the voice settings.
#pragma once
#include "song/song.hpp"
#include "config/tuning.hpp"
#include "text/segments.hpp"
