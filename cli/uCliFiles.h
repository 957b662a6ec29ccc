#pragma once

#include "uByteString.h"
#include "uCliProblem.h"

#include <QString>

#include <cstdio>
#include <string>

namespace tessaro {

// The bytes read, or the problem (File) in a sentence that names the file but
// never its content.
using TReadBytes = TCliResult<TByteString>;

// A whole file ("-": the stream given) of at most limit bytes.
[[nodiscard]] TReadBytes ReadWholeFile(const QString& path, std::FILE* standardInput, std::size_t limit);

// A pass phrase: one line, its line break dropped; a second line is refused,
// since which of the two was meant cannot be known. From a terminal it is read
// with echo off, so that it stays off the screen.
[[nodiscard]] TReadBytes ReadPassphraseFile(const QString& path);
[[nodiscard]] TReadBytes ReadPassphraseStream(std::FILE* stream, std::FILE* prompt);

// When the standard descriptor fd (0, 1 or 2) is closed, puts /dev/null in
// its place and says so. Otherwise the next file or device opened would take
// its number, and what is meant for standard output would be written to it.
// Call before anything is opened, lowest fd first.
bool TakeClosedStandardDescriptor(int fd);

// Whether WriteSecretFile may write path, before anything else is done: an
// existing path must be a regular file (not a link, a device node, a pipe or
// a directory), writable unless force, in a directory that exists and takes
// new files. Else the problem (File).
[[nodiscard]] TCliStatus CheckSecretFileTarget(const QString& path, bool force);

// Writes bytes to path for the owner's eyes only: the content goes to a new
// file of mode 0600 beside path, which then replaces path in one step. An
// existing file is replaced, never written through; nobody ever sees a partly
// written or world-readable file. The target is checked first as by
// CheckSecretFileTarget. Else the problem (File).
[[nodiscard]] TCliStatus WriteSecretFile(const QString& path, TByteView bytes, bool force = false);

} // namespace tessaro
