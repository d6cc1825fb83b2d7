// Whether this build runs under AddressSanitizer, which reserves far more address
// space than any limit a child process is given: such builds leave the limit out.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_ADDRESS_SANITIZER 1
#endif
#endif
