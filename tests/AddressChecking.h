#pragma once
// KX_ADDRESS_CHECKING is defined in a build with address checking (gcc or
// clang), which holds freed memory back on purpose and takes memory of its own.
#if defined(__SANITIZE_ADDRESS__)
#define KX_ADDRESS_CHECKING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KX_ADDRESS_CHECKING 1
#endif
#endif
