#pragma once
// This process's open descriptors, read from its descriptor table (/proc/self/fd).

// How many descriptors the process has open now (-1: the table cannot be read).
int OpenDescriptorCount();
// The highest descriptor the process has open now (-1: none, or the table cannot be read).
int HighestOpenDescriptor();
