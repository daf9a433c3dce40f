// The profiler's includers (the interface) must not see ENet: only the
// profiler's own source talks to it.
#include "TRXAudio_Profiler.h"

#ifdef ENET_VERSION_MAJOR
#error "TRXAudio_Profiler.h exposes ENet's header"
#endif
