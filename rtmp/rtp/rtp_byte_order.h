// Byte-order helpers of the RTP code. The library runs on little-endian
// processors only, so reversing the bytes turns host order into network
// order and back.
#pragma once

// Reverses the n bytes at p in place.
void swap(void* p, int n);

unsigned int net_to_host_long(unsigned int value);
unsigned short net_to_host_short(unsigned short value);
unsigned int host_to_net_long(unsigned int value);
unsigned short host_to_net_short(unsigned short value);
