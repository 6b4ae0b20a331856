// vantle-extract: reads the documents' text for the content index, in a sandbox, one request at a
// time (app/content/extractor/extractor_service.hpp).
#include <unistd.h>

#include "app/content/extractor/extractor_service.hpp"
#include "app/content/readers/document_reader.hpp"

int main(int argc, char** argv) {
  // _exit, not a return: see runExtractorProgram.
  _exit(vantle::app::content::runExtractorProgram(argc, argv, vantle::app::content::readDocument));
}
