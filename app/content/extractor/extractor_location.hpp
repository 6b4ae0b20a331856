// Where the `vantle-extract` program is: beside the program that runs it (the build folder, or an
// install that keeps its programs together), else in the folder the install puts it in.
#pragma once

#include <string>
#include <vector>

namespace vantle::app::content {

// The running program's folder, then the installed libexec folder for vantle.
std::vector<std::string> extractorFolders();

// FOLDER/vantle-extract for the first of `folders` where that is an executable regular file;
// empty when none is.
std::string findExtractorProgram(const std::vector<std::string>& folders);

// findExtractorProgram(extractorFolders()).
std::string extractorProgram();

}  // namespace vantle::app::content
