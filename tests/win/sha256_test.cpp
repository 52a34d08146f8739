// The FIPS 180 cases of the native test, here against the platform's BCrypt provider.
#include "../native/sha256_test.cpp"
