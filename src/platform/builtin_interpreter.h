// A small command interpreter for hosts that have no DOS one: it carries
// out COPY and DEL command lines over any DosFiles, with the messages of
// the DOS interpreter. Output can be sent to NUL (">NUL:", ">NUL") or to
// the console (">CON"); redirection to files, input redirection, pipes,
// wildcards and switches are refused without touching any file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morval {

class DosFiles;

using InterpreterOutput = std::function<void(std::string_view)>;

// Runs one command line (the text after "/C "). Messages, each ending in
// CR LF, go to output unless the line sends them to NUL. The result is the
// interpreter's return code: 0 when the command did its job (a DEL of a
// file that is not there has nothing to do), else the DOS error of the
// call that failed (13h + the critical code for a critical error), or 1
// for a line it could not carry out.
std::uint8_t runBuiltinCommand(std::string_view commandLine, DosFiles& files,
                               const InterpreterOutput& output);

// The command line inside an interpreter tail (length byte, "/C ", the
// line, CR): the text after "/C " up to the CR, or within the length.
std::string commandLineOfTail(std::string_view tail);

// A file name of a command line made into a full DOS path ("BUILD.ZK" →
// "C:\BBS\BUILD.ZK"): upper-cased, against the current drive and that
// drive's current directory, with "." and ".." taken out. Nothing when
// the name is not one DOS could resolve (a bad drive, ".." above the root,
// a wildcard or a character DOS names cannot hold).
std::optional<std::string> fullDosPath(std::string_view name, DosFiles& files);

}  // namespace morval
