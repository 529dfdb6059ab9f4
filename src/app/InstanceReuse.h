// Handing a start-up's files to an instance that is already running: the
// instance's name and the command texts sent to it.
//
// Threading: no shared state.
#pragma once

#include <cstdint>
#include <string>

#include "app/CommandLine.h"

// MurmurHash2, 32-bit (multiplier 0x5bd1e995, shift 24); the length is mixed
// into the seed in the usual way.
uint32_t MurmurHash2(const void* data, size_t len, uint32_t seed);

// "FolvanePDF-%08x" from the hash of the lower-cased UTF-16 bytes of the
// program's full path, so each installed copy has its own running instance.
std::string InstanceNameForExe(const std::string& exePath);

// Absolute and without "." and ".." parts; the text as given when that fails.
std::string FullPathOf(const std::string& path);

// The commands that open `fullPath` in the running instance and, for the
// first file of the command line, apply its navigation; forward search for
// every file. `sourceFullPath` is the forward-search source made absolute.
// Empty for a path holding a double quote, which no command can carry.
std::string BuildForwardCommand(const std::string& fullPath, const StartupOptions& opts,
                                bool isFirstFile, const std::string& sourceFullPath);
