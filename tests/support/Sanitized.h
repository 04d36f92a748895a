// Whether this build runs under a sanitizer.
#pragma once

namespace testsupport
{
// True in an AddressSanitizer or ThreadSanitizer build. Sanitizers map their shadow memory up front and use more than
// the decodes set aside, and their allocators keep their own locks across fork: a child forked while another thread
// allocates may wait for ever. The tests of limits and of forks while other threads run skip themselves there and run
// in the plain build.
inline bool Sanitized()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}
} // namespace testsupport
