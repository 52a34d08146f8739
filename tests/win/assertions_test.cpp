// The Windows test programs are built with assertions on, although the build is Release: a
// Result's value() on an error must stop a test, not read the wrong alternative.
#ifdef NDEBUG
#error "the Windows test programs must be built without NDEBUG"
#endif
