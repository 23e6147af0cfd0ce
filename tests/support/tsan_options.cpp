// The defaults of a ThreadSanitizer run, compiled into every program of the
// -DORVICA_TSAN=ON build (cmake/OrvicaThreadSanitizer.cmake): the runtime asks
// the program for them as it starts, before TSAN_OPTIONS, which can add to
// them or override them.
//
// The longest access history: a suppression matches only a stack that the
// runtime can restore, and Qt copies a queued signal's arguments long before
// the receiver reads them (tests/tsan.supp).
extern "C" const char* __tsan_default_options()
{
    return "history_size=7:suppressions=" ORVICA_TSAN_SUPPRESSIONS;
}
