#pragma once

#include "uByteString.h"

#include <QString>

#include <cstdio>
#include <optional>
#include <string>

namespace tessaro {

// The outcome of a file operation: the bytes read, or the problem in a
// sentence that names the file but never its content.
struct TReadBytes {
    std::optional<TByteString> Bytes;
    std::string Problem;
};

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
// new files. Empty when it may, else the problem.
[[nodiscard]] std::string CheckSecretFileTarget(const QString& path, bool force);

// Writes bytes to path for the owner's eyes only: the content goes to a new
// file of mode 0600 beside path, which then replaces path in one step. An
// existing file is replaced, never written through; nobody ever sees a partly
// written or world-readable file. The target is checked first as by
// CheckSecretFileTarget. Empty on success, else the problem.
[[nodiscard]] std::string WriteSecretFile(const QString& path, TByteView bytes, bool force = false);

} // namespace tessaro
