// The three standard descriptors, from the first line of main() to the last flush.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantle::platform {

// Makes sure descriptors 0, 1 and 2 are open before the program opens anything of its own. One
// that was closed would otherwise be handed to the next socket or file, and what the program
// writes to it would land there. A closed one is filled with the null device opened the other
// way round (standard input for writing, the outputs for reading), so that it keeps its number
// while every use of it still fails as on a closed descriptor: `vantle --help >&-` fails to
// write, as it should.
void openStandardDescriptors();

// Flushes standard output, both the C stream and the C++ one. Nothing when everything written to
// it so far reached the descriptor; otherwise the system's reason, such as "No space left on
// device".
std::optional<std::string> flushStandardOutput();

// A program's whole run between the two: the descriptors made safe before `commandLine`, standard
// output flushed after it. Output that could not be written turns a success into status 1, said
// once on standard error after the program's name, as the GNU tools say it ("vantle-events:
// write error: No space left on device"). A failure keeps its own status and words.
int runWithStandardStreams(std::string_view program, const std::function<int()>& commandLine);

}  // namespace vantle::platform
