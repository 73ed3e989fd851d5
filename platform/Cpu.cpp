/*
 * Reads CPUID function 1 on x86 builds; other targets have no such query and report 0.
 */
#include "platform/Cpu.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

int IsMMXSupported()
{
#if defined(__i386__) || defined(__x86_64__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid also checks that function 1 exists.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    return (edx >> 23) & 1u ? 1 : 0;
#else
    return 0;
#endif
}
