#pragma once
// This host's address as the device sees it.
#include <cstddef>
#include <string>

// This host's first IPv4 address that is up and not loopback, else "127.0.0.1";
// writes at most size-1 characters and a terminating zero.
void GetLocalIPAddress(char* buf, size_t size);
std::string GetLocalIPAddress();
