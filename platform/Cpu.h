#pragma once
// Processor feature detection, asked once at start-up.

// 1 when the processor reports MMX (CPUID function 1, EDX bit 23), else 0.
// Always 0 on processors other than x86.
int IsMMXSupported();
